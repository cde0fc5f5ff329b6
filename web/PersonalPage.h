#pragma once

#include "web/ServerWebPage.h"

// The student's personal information ("personal"), reloaded every time its tab is shown.
class PersonalPage : public ServerWebPage
{
    Q_OBJECT
public:
    explicit PersonalPage(QWidget *parent = nullptr);
};
