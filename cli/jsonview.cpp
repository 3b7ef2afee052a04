#include "cli/jsonview.h"

#include "cli/portrun.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace {

QString outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Complete: return QStringLiteral("complete");
    case Outcome::NoFile: return QStringLiteral("no-file");
    case Outcome::Cancelled: return QStringLiteral("cancelled");
    case Outcome::Failed: return QStringLiteral("failed");
    }
    return {};
}

QString statusName(ExitStatus status)
{
    switch (status) {
    case ExitStatus::Success: return QStringLiteral("success");
    case ExitStatus::VerifyFailed: return QStringLiteral("verify-failed");
    case ExitStatus::Usage: return QStringLiteral("usage");
    case ExitStatus::FileProblem: return QStringLiteral("file-problem");
    case ExitStatus::LineFailure: return QStringLiteral("line-failure");
    case ExitStatus::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

QJsonObject stepObject(const PlannedStep &planned, const StepReport &report)
{
    QJsonObject step {
        {QStringLiteral("step"), planned.key()},
        {QStringLiteral("outcome"), outcomeName(report.outcome)},
        {QStringLiteral("message"), report.message},
        {QStringLiteral("bytes"), report.bytes},
        {QStringLiteral("total"), report.total},
        {QStringLiteral("elapsedMs"), report.elapsedMs},
    };
    if (planned.onEngine && (report.step == Step::Send || report.step == Step::Verify))
        step.insert(QStringLiteral("firstMismatch"),
                    report.failure.isDifference() ? QJsonValue(report.failure.offset) : QJsonValue());
    return step;
}

} // namespace

QJsonDocument JsonView::document(const QList<PortRun *> &runs, ExitStatus status)
{
    const LoadRequest *request = runs.isEmpty() ? nullptr : &runs.first()->request();
    QJsonArray ports;
    for (const PortRun *run : runs) {
        QJsonArray steps;
        for (qsizetype i = 0; i < run->reports().size(); ++i)
            steps.append(stepObject(run->stepOf(i), run->reports().at(i)));
        ports.append(QJsonObject {
            {QStringLiteral("port"), run->port().label},
            {QStringLiteral("device"), run->port().device},
            {QStringLiteral("status"), statusName(run->status())},
            {QStringLiteral("exitStatus"), int(run->status())},
            {QStringLiteral("elapsedMs"), run->elapsedMs()},
            {QStringLiteral("steps"), steps},
            {QStringLiteral("warnings"), QJsonArray::fromStringList(run->warnings())},
        });
    }
    return QJsonDocument(QJsonObject {
        {QStringLiteral("program"), QCoreApplication::applicationName()},
        {QStringLiteral("version"), QCoreApplication::applicationVersion()},
        {QStringLiteral("status"), statusName(status)},
        {QStringLiteral("exitStatus"), int(status)},
        {QStringLiteral("ports"), ports},
        // The file as given, and how it went on the line: "S-record",
        // "Intel HEX" or "binary" (converted to S1 records), or "raw".
        {QStringLiteral("file"), request && !request->sourcePath.isEmpty() ? QJsonValue(request->sourcePath) : QJsonValue()},
        {QStringLiteral("format"), request && !request->sourcePath.isEmpty() ? QJsonValue(ProgramFile::formatName(request->format))
                                                                            : QJsonValue()},
    });
}

void JsonView::finished(const QList<PortRun *> &runs, ExitStatus status)
{
    write(stdout, QString::fromUtf8(document(runs, status).toJson(QJsonDocument::Indented)));
}
