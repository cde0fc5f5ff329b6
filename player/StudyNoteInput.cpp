/*
 * Answers a note question from a one-shot preset when SetNextAnswer armed one, and otherwise from
 * a modal text dialog seeded with the caller's text. The Ask that reads a preset also disarms it,
 * so each preset answers exactly one question.
 */
#include "player/StudyNoteInput.h"

#include <QInputDialog>
#include <QLineEdit>

namespace {
struct Answer
{
    bool pending = false;
    bool accepted = false;
    QString text;
};
Answer &nextAnswer()
{
    static Answer answer;
    return answer;
}
} // namespace

bool StudyNoteInput::Ask(QWidget *parent, const QString &label, QString *text)
{
    Answer &answer = nextAnswer();
    if (answer.pending) {
        answer.pending = false;
        *text = answer.text;
        return answer.accepted;
    }
    bool accepted = false;
    const QString typed =
        QInputDialog::getText(parent, QStringLiteral("笔记"), label, QLineEdit::Normal, *text, &accepted);
    // A cancelled dialog leaves the caller's text as it was.
    if (accepted)
        *text = typed;
    return accepted;
}

void StudyNoteInput::SetNextAnswer(bool accepted, const QString &text)
{
    nextAnswer() = Answer{true, accepted, text};
}
