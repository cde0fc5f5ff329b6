#pragma once

#include <QString>

// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
QString Md5Hex(const QString &text);
