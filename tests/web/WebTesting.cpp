/*
 * Thin helpers over a frame's script evaluation; the bridge counts as seen when window.JsExtObj
 * has type "object".
 */
#include "tests/web/WebTesting.h"

#include <QWebFrame>

QVariant Evaluate(QWebFrame *frame, const QString &script)
{
    return frame->evaluateJavaScript(script);
}

bool SeesBridge(QWebFrame *frame)
{
    return Evaluate(frame, QStringLiteral("typeof window.JsExtObj")).toString() == QLatin1String("object");
}
