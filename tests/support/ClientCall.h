#pragma once

#include "net/RequestUrl.h"

#include <QJsonObject>
#include <QString>

// A request as the client makes it: signed by the client's own request code
// with the stored student's credentials, its reply read through the client's
// envelope check. For set-ups that need the school's data, not for testing
// the request format (SchoolRequest encodes that independently).
QJsonObject ClientCall(const QString &base, const QString &action, const RequestParameters &extra = {});
