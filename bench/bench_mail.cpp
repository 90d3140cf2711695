// Mail on the GUI thread: the send body of 10 MiB of attachments (read, Base64, JSON text)
// built in one go, one step of each part as compose builds it, and a 50-message page appended
// to a 1,000-message inbox model. Then, five times, attaching two files and a whole send
// through the compose view-model, with the longest stretch the event loop waited for a turn
// meanwhile.
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/presentation/mail_compose_view_model.h"
#include "features/mail/presentation/mail_inbox_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace orvel;

namespace {

// Two files of 5 MiB: the whole allowance.
struct Files
{
    QTemporaryDir dir;
    QStringList paths;
    Files()
    {
        for (int f = 0; f < 2; ++f) {
            QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 131 + f) & 0xff);
            const QString path = dir.filePath(QStringLiteral("part%1.bin").arg(f));
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            paths << path;
        }
    }
};

Files &files()
{
    static Files f;
    return f;
}

std::vector<QByteArray> readAll()
{
    std::vector<QByteArray> out;
    for (const QString &path : files().paths) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.push_back(f.readAll());
    }
    return out;
}

std::vector<MailOutgoingAttachment> encode(const std::vector<QByteArray> &raw)
{
    std::vector<MailOutgoingAttachment> out;
    for (size_t i = 0; i < raw.size(); ++i)
        out.push_back({QStringLiteral("part%1.bin").arg(i), QString::fromLatin1(raw[i].toBase64())});
    return out;
}

QByteArray bodyText(const std::vector<MailOutgoingAttachment> &attachments)
{
    return dumpJsonBytes(mailSendBody(QStringLiteral("ann@example.org"), QStringLiteral("Report"),
                                      QStringLiteral("See attached."), std::nullopt, attachments));
}

void BM_SendBodyRead(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll());
}
BENCHMARK(BM_SendBodyRead)->Unit(benchmark::kMillisecond);

void BM_SendBodyBase64(benchmark::State &state)
{
    const auto raw = readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(encode(raw));
}
BENCHMARK(BM_SendBodyBase64)->Unit(benchmark::kMillisecond);

void BM_SendBodyJson(benchmark::State &state)
{
    const auto encoded = encode(readAll());
    for (auto _ : state)
        benchmark::DoNotOptimize(bodyText(encoded));
}
BENCHMARK(BM_SendBodyJson)->Unit(benchmark::kMillisecond);

// Read, Base64 and JSON text in one go.
void BM_SendBodyWhole(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bodyText(encode(readAll())));
}
BENCHMARK(BM_SendBodyWhole)->Unit(benchmark::kMillisecond);

// One step of compose's encoding: a slice of a file to Base64 text.
void BM_EncodeSlice(benchmark::State &state)
{
    const QByteArray raw = readAll().front();
    for (auto _ : state) {
        QString encoded;
        encoded += QLatin1StringView(
            QByteArrayView(raw).sliced(0, kComposeEncodeSlice).toByteArray().toBase64());
        benchmark::DoNotOptimize(encoded);
    }
}
BENCHMARK(BM_EncodeSlice)->Unit(benchmark::kMillisecond);

// One step of the body's writing: a slice of Base64 text checked and copied into the body.
void BM_BodySlice(benchmark::State &state)
{
    const QString text = encode(readAll()).front().contentBase64;
    for (auto _ : state) {
        QByteArray out;
        const QByteArray slice = QStringView(text).mid(0, kMailBodySlice).toLatin1();
        benchmark::DoNotOptimize(std::strspn(slice.constData(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
        out += slice;
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BodySlice)->Unit(benchmark::kMillisecond);

MailListItemEntity item(qint64 uid)
{
    MailListItemEntity m;
    m.uid = uid;
    m.from = QStringLiteral("Sender %1").arg(uid % 37);
    m.fromAddress = QStringLiteral("sender%1@example.org").arg(uid % 37);
    m.subject = QStringLiteral("Subject of message %1").arg(uid);
    m.snippet = QStringLiteral("The first words of message %1, as the list shows them").arg(uid);
    m.date = IsoDateTime::fromQDateTime(QDateTime::currentDateTimeUtc().addSecs(-uid * 600));
    m.seen = uid % 3 != 0;
    m.hasAttachments = uid % 5 == 0;
    return m;
}

// The inbox model holding 1,000 messages takes the list with a 50-message page appended (as
// the state holder hands it over after "load more"); the page is taken off again untimed.
void BM_InboxAppendPage(benchmark::State &state)
{
    std::vector<MailListItemEntity> first;
    for (qint64 uid = 2000; uid > 1000; --uid)
        first.push_back(item(uid));
    std::vector<MailListItemEntity> longer = first;
    for (qint64 uid = 1000; uid > 950; --uid)
        longer.push_back(item(uid));
    MailListModel model;
    model.setRecords(first);
    for (auto _ : state) {
        model.setRecords(longer);
        state.PauseTiming();
        model.setRecords(first);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InboxAppendPage)->Unit(benchmark::kMicrosecond);

// Writes the body as the service's data source does and keeps its size; nothing else is used.
class BodyOnlyRepository final : public IMailRepository
{
public:
    qsizetype bodySize = 0;
    bool sent = false;

    QCoro::Task<> sendMessage(QString to, QString subject, QString text,
                              std::optional<QString> inReplyTo,
                              std::vector<MailOutgoingAttachment> attachments) override
    {
        const QByteArray body = co_await mailSendBodyText(to, subject, text, inReplyTo,
                                                          std::move(attachments));
        bodySize = body.size();
        sent = true;
    }
    QCoro::Task<MailAvailabilityEntity> checkAvailability(QString) override { co_return {}; }
    QCoro::Task<MailAccountEntity> getAccount() override { co_return {}; }
    QCoro::Task<MailAccountEntity> createAccount(QString) override { co_return {}; }
    QCoro::Task<qint64> getUnreadCount() override { co_return 0; }
    QCoro::Task<std::vector<MailFolderEntity>> getFolders() override { co_return {}; }
    QCoro::Task<> createFolder(QString) override { co_return; }
    QCoro::Task<> deleteFolder(QString) override { co_return; }
    QCoro::Task<MailPage> getMessages(std::optional<qint64>, QString) override { co_return {}; }
    QCoro::Task<MailMessageEntity> getMessage(qint64, QString) override { co_return {}; }
    QCoro::Task<> deleteMessage(qint64, QString) override { co_return; }
    QCoro::Task<> setSeen(qint64, bool, QString) override { co_return; }
    QCoro::Task<> moveMessage(qint64, QString, QString) override { co_return; }
    QCoro::Task<std::optional<qint64>> saveDraft(QString, QString, QString,
                                                 std::optional<qint64>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QByteArray> downloadAttachment(qint64, qint64, QString) override { co_return {}; }
    QCoro::Task<std::vector<MailAppPasswordEntity>> listAppPasswords() override { co_return {}; }
    QCoro::Task<MailAppPasswordEntity> createAppPassword(QString) override { co_return {}; }
    QCoro::Task<> revokeAppPassword(QString) override { co_return; }
};

// This thread's CPU time: on a loaded machine the wall time between two turns is mostly the
// wait for a core.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The stretches between two turns of the event loop, in wall and this thread's CPU time.
struct Stretches
{
    QElapsedTimer sinceTurn;
    qint64 cpuAtTurn = 0;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;

    void start()
    {
        wallMs.clear();
        cpuMs.clear();
        sinceTurn.start();
        cpuAtTurn = threadCpuNs();
    }
    void turn()
    {
        const qint64 cpu = threadCpuNs();
        wallMs.push_back(double(sinceTurn.nsecsElapsed()) / 1e6);
        cpuMs.push_back(double(cpu - cpuAtTurn) / 1e6);
        sinceTurn.restart();
        cpuAtTurn = cpu;
    }
    static double at(std::vector<double> v, double share)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(share * double(v.size())))];
    }
    void print(const char *what, double totalMs, double totalCpuMs) const
    {
        std::printf("  %s: %.1f ms (CPU %.1f ms), %zu turns; between turns: median %.2f ms "
                    "(CPU %.2f), 95th %.2f ms (CPU %.2f), longest %.2f ms (CPU %.2f)\n",
                    what, totalMs, totalCpuMs, cpuMs.size(), at(wallMs, 0.5), at(cpuMs, 0.5),
                    at(wallMs, 0.95), at(cpuMs, 0.95), at(wallMs, 1), at(cpuMs, 1));
    }
};

// Attaching the two files and sending: the whole time, and the stretches between two turns
// of the event loop meanwhile.
void sendThroughCompose(int run)
{
    const QStringList paths = files().paths; // written once, before anything is timed
    BodyOnlyRepository repository;
    MailComposeViewModel model({&repository, {}}, {});
    model.setTo(QStringLiteral("ann@example.org"));

    Stretches stretches;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&stretches] { stretches.turn(); });
    ticker.start(0);
    std::printf("run %d\n", run);

    QElapsedTimer total;
    total.start();
    qint64 cpu = threadCpuNs();
    stretches.start();
    for (const QString &path : paths)
        model.attachFile(QUrl::fromLocalFile(path));
    while (model.attachmentList().size() < 2 && total.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    stretches.turn();
    stretches.print(model.attachmentList().size() == 2 ? "attach two 5 MiB files"
                                                       : "attach two 5 MiB files (FAILED)",
                    double(total.nsecsElapsed()) / 1e6, double(threadCpuNs() - cpu) / 1e6);

    total.restart();
    cpu = threadCpuNs();
    stretches.start();
    model.send();
    while (!repository.sent)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    stretches.turn();
    const QByteArray what = "send body of " + QByteArray::number(repository.bodySize) + " bytes";
    stretches.print(what.constData(), double(total.nsecsElapsed()) / 1e6,
                    double(threadCpuNs() - cpu) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (int run = 1; run <= 5; ++run)
        sendThroughCompose(run);
    benchmark::Shutdown();
    return 0;
}
