#pragma once

#include "web/ServerWebPage.h"

// The student's notes ("notes"), reloaded every time its tab is shown.
class NotesPage : public ServerWebPage
{
    Q_OBJECT
public:
    explicit NotesPage(QWidget *parent = nullptr);
};
