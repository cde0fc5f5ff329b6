/*
 * Picks the export path from a one-shot preset when SetNextAnswer armed one, and otherwise from a
 * save dialog limited to Markdown files. The Ask that returns a preset also clears it.
 */
#include "player/StudySaveDialog.h"

#include <QFileDialog>

namespace {
struct Answer
{
    bool pending = false;
    QString path;
};
Answer &nextAnswer()
{
    static Answer answer;
    return answer;
}
} // namespace

QString StudySaveDialog::Ask(QWidget *parent, const QString &suggestedPath)
{
    Answer &answer = nextAnswer();
    if (answer.pending) {
        answer.pending = false;
        return answer.path;
    }
    return QFileDialog::getSaveFileName(parent, QStringLiteral("导出笔记"), suggestedPath,
                                        QStringLiteral("Markdown (*.md)"));
}

void StudySaveDialog::SetNextAnswer(const QString &path)
{
    nextAnswer() = Answer{true, path};
}
