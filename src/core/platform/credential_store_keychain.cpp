#include "credential_store_keychain.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace orvel {

namespace {

// Jobs are deleted here, not by QtKeychain: the coroutine resumes after finished() through a
// queued call, and an auto-deleted job could be gone by then. A caller that stopped waiting
// does not stop this coroutine, so the job is still cleaned up when it ends late.
QCoro::Task<CredentialRead> runRead(QKeychain::ReadPasswordJob *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    CredentialRead out;
    switch (job->error()) {
    case QKeychain::NoError:
        out = CredentialRead::found(job->textData());
        break;
    case QKeychain::EntryNotFound:
        out = CredentialRead::none();
        break;
    default:
        out = CredentialRead::failed(job->errorString());
        break;
    }
    job->deleteLater();
    co_return out;
}

// A write or a removal; a removal of what is not there is done too.
QCoro::Task<CredentialWrite> runChange(QKeychain::Job *job, bool missingIsDone)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const bool done = job->error() == QKeychain::NoError
                      || (missingIsDone && job->error() == QKeychain::EntryNotFound);
    const CredentialWrite out =
        done ? CredentialWrite::done() : CredentialWrite::failed(job->errorString());
    job->deleteLater();
    co_return out;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<CredentialRead> KeychainCredentialStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return runRead(job);
}

QCoro::Task<CredentialWrite> KeychainCredentialStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    return runChange(job, false);
}

QCoro::Task<CredentialWrite> KeychainCredentialStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return runChange(job, true);
}

} // namespace orvel
