#include "loading/stepfailure.h"

StepFailure StepFailure::at(Kind kind, const QString &file, const QByteArray &image, qint64 offset)
{
    StepFailure failure;
    failure.kind = kind;
    failure.file = file;
    failure.offset = offset;
    if (offset < 0 || offset >= image.size())
        return failure;
    failure.sent = quint8(image.at(offset));
    int line = 1;
    qint64 lineStart = 0;
    for (qint64 i = 0; i < offset; ++i) {
        const char c = image.at(i);
        // A CR followed by LF ends its line at the LF.
        if (c == '\n' || (c == '\r' && image.at(i + 1) != '\n')) {
            ++line;
            lineStart = i + 1;
        }
    }
    failure.line = line;
    failure.column = int(offset - lineStart + 1);
    return failure;
}

QString StepFailure::character(int byte)
{
    const QString hex = QStringLiteral("$%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    if (byte > 0x20 && byte < 0x7f)
        return QStringLiteral("'%1' (%2)").arg(QString(QLatin1Char(char(byte))), hex);
    return hex;
}
