#pragma once

#include "web/ServerWebPage.h"

// The notices ("message"), reloaded every time its tab is shown; it reports the unread count for the badge.
class MessagePage : public ServerWebPage
{
    Q_OBJECT
public:
    explicit MessagePage(QWidget *parent = nullptr);
};
