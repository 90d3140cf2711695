#pragma once

#include "core/api/http_types.h"
#include "core/utils/json.h"
#include "features/messenger/data/chunked_upload_service.h"
#include "features/messenger/presentation/bloc/messenger_event.h"
#include "features/messenger/presentation/bloc/messenger_state.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class ChatComposer;
class FileDialogs;
class CameraPhotoSession;
class Clock;

// One staged file.
struct PendingFile
{
    QString path;
    QString name;
    std::optional<QString> fileType;
    bool operator==(const PendingFile &) const = default;
};

// A shared item handed to the room: a file path, or (text and link) the text in `path`.
struct SharedItem
{
    enum class Kind { Image, Video, Text, File, Link };
    QString path;
    Kind kind = Kind::File;
};

// The poll sheet's entries while it is open: 2 to 10 options.
class PollDraft : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList options READ options NOTIFY optionsChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY optionsChanged)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY optionsChanged)
public:
    static constexpr int kMinOptions = 2;
    static constexpr int kMaxOptions = 10;
    explicit PollDraft(QObject *parent = nullptr) : QObject(parent) {}
    QStringList options() const { return m_options; }
    bool canAdd() const { return m_options.size() < kMaxOptions; }
    bool canRemove() const { return m_options.size() > kMinOptions; }
    Q_INVOKABLE void add();
    Q_INVOKABLE void remove(int index);
    // Keeps a typed option without redrawing the rows.
    Q_INVOKABLE void setOption(int index, const QString &text);
    Q_INVOKABLE void reset();

signals:
    void optionsChanged();

private:
    QStringList m_options{QString(), QString()};
};

// What a room attaches: the staged files and their panel, the pickers, the sequential upload
// with progress and cancel, one message per file, shared files, contact cards and polls.
class ChatAttachments : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the room's controller")
    // Rows {name, path, fileType, tileName, url}.
    Q_PROPERTY(QVariantList files READ fileRows NOTIFY filesChanged)
    Q_PROPERTY(int count READ count NOTIFY filesChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY filesChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadChanged)
    Q_PROPERTY(double uploadProgress READ uploadProgress NOTIFY uploadChanged)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY uploadChanged)
    // The camera's photo page while it is open; null otherwise.
    Q_PROPERTY(orvel::CameraPhotoSession *camera READ camera NOTIFY cameraChanged)
    Q_MOC_INCLUDE("qml/camera_photo_session.h")
public:
    using Upload = std::function<QCoro::Task<ChunkedUploadResult>(
        std::shared_ptr<CancelToken> token, QString name, QString path,
        ChunkedUploadService::Progress progress)>;

    struct Deps
    {
        // Receives the messages; outlives the room (a batch goes on after it closed).
        std::function<void(MessengerEvent)> sink;
        std::function<const MessengerState &()> state;
        QString conversationId;
        std::optional<QString> topicId{};
        Upload upload{};
        // POST relative to the API base; throws on failure.
        std::function<QCoro::Task<Json>(QString path, Json body)> post{};
        // "scheme://host[:port]" of the primary API host.
        QString primaryBase{};
        FileDialogs *fileDialogs = nullptr;
        // The camera page's time-outs; null: the process clock.
        Clock *clock = nullptr;
        std::function<bool()> isOpen{};
        // Keeps an uploaded picture or video as the local copy of its new address, so the
        // sender sees it at once without fetching it back.
        std::function<void(const QString &url, const QString &path)> keepLocalCopy{};
    };

    static constexpr int kMediaLimit = 9;

    ChatAttachments(Deps deps, ChatComposer &composer, QObject *parent = nullptr);
    ~ChatAttachments() override;

    // "image", "video" or none, by the name's extension.
    static std::optional<QString> kindByName(const QString &name);
    // The file URL moved onto the primary API host; port, path and query stay.
    static QString onPrimaryHost(const QString &fileUrl, const QString &primaryBase);
    // The staged tile's label: 8 units and "…" past 10.
    static QString tileName(const QString &name);
    static QString contactCardContent(const ConversationEntity &conversation);

    const QList<PendingFile> &pending() const { return m_files; }
    QVariantList fileRows() const;
    int count() const { return int(m_files.size()); }
    QString countText() const;
    bool picking() const { return m_picking; }
    bool uploading() const { return m_progress.has_value(); }
    double uploadProgress() const { return m_progress.value_or(0); }
    QString uploadText() const;
    CameraPhotoSession *camera() const { return m_camera; }

    void stage(const QList<PendingFile> &files);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void clearStaged();
    // Sends the staged files (one message each, the composer's text as the first caption);
    // false when none are staged.
    bool sendStaged();
    Q_INVOKABLE void cancelUpload();
    // Stages shared files and texts; sends the files once the view has drawn (sharedReady).
    void addShared(const QList<SharedItem> &items);
    Q_INVOKABLE void firstFrameShown();

    // The pickers.
    Q_INVOKABLE void pickMedia();
    Q_INVOKABLE void pickFiles();
    Q_INVOKABLE void pickFromCamera();

    // Contact cards: the direct chats as rows {index, name, letter, avatarUrl}.
    Q_INVOKABLE QVariantList contactCandidates();
    Q_INVOKABLE void sendContact(int index);

    // Polls: false (the sheet stays) unless a question and 2 options remain.
    Q_INVOKABLE bool createPoll(const QString &question, const QStringList &options,
                                bool isAnonymous, bool isMultiple);

signals:
    void filesChanged();
    void pickingChanged();
    void uploadChanged();
    void cameraChanged();
    void notice(const QString &text, bool error);
    // A batch of staged files has been handled (sent or failed), while the room lives.
    void batchFinished();

private:
    struct Batch;
    static QCoro::Task<> runBatch(std::shared_ptr<Batch> batch, QList<PendingFile> files,
                                  QString caption);
    static QCoro::Task<> uploadOne(std::shared_ptr<Batch> batch, PendingFile file,
                                   std::optional<QString> caption);
    QCoro::Task<> pickMediaTask();
    QCoro::Task<> pickFilesTask();
    void endCamera();
    QCoro::Task<> postPoll(QString path, Json body);
    bool open() const { return !m_deps.isOpen || m_deps.isOpen(); }
    void setPicking(bool on);
    // No dialog could be shown: the page says so, the composer keeps what it holds.
    void reportPickerFailure(const QString &reason);

    Deps m_deps;
    QPointer<ChatComposer> m_composer;
    QList<PendingFile> m_files;
    bool m_picking = false;
    CameraPhotoSession *m_camera = nullptr;
    std::optional<double> m_progress;
    std::shared_ptr<CancelToken> m_token;
    QList<ConversationEntity> m_contactCandidates;
    bool m_sendSharedAfterFrame = false;
};

} // namespace orvel
