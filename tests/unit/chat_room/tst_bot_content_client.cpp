#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/chat_room/bot_content.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_message_model.h"
#include "features/messenger/presentation/chat_room/room_content.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QElapsedTimer>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// Bot replies, the analyst's live text and report, link previews and a poll inside the whole
// client against the stand-in, reached by clicking; photographed light and dark.
class TstBotContentClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};

    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    ChatRoomController *room() { return m_ui.viewModelOf<ChatRoomController>(u"chatRoomScreen"_s); }
    void emitToUser(const char *event, const Json &data)
    {
        control(m_standIn, 0, u"/emit"_s, Json{{"userId", "u1"}, {"event", event}, {"data", data}});
    }
    // Texts of the client's "message" events, as the stand-in recorded them.
    QStringList sentTexts()
    {
        const auto r = m_standIn.call(0, "GET", u"/__control/socket-events"_s);
        QStringList out;
        if (!r.body.is_array())
            return out;
        for (const Json &e : r.body)
            if (e.value("event", "") == "message" && e.contains("args") && e["args"].is_array() &&
                !e["args"].empty() && e["args"][0].is_object())
                out << toQString(e["args"][0].value("content", ""));
        return out;
    }
    int requestsTo(const QString &route)
    {
        const auto r = m_standIn.call(0, "GET", u"/__control/requests"_s);
        int n = 0;
        if (r.body.is_array())
            for (const Json &q : r.body)
                if (q.is_object() && toQString(q.value("route", "")) == route)
                    ++n;
        return n;
    }
    QString textOf(const QString &name)
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Whether some shown item of that name has that text (one room holds several cards).
    bool shows(const QString &name, const QString &text, QQuickItem *from = nullptr)
    {
        if (!from)
            from = m_ui.window() ? m_ui.window()->contentItem() : nullptr;
        if (!from || !from->isVisible())
            return false;
        if (from->objectName() == name && from->property("text").toString() == text)
            return true;
        for (QQuickItem *child : from->childItems())
            if (shows(name, text, child))
                return true;
        return false;
    }

    // Scrolls the room until the message's row is inside the list.
    void bringIntoView(const QString &messageId)
    {
        QQuickItem *list = find(u"messageList"_s);
        QVERIFY(list);
        const int row = room()->bubbleModel()->rowForId(messageId);
        QVERIFY2(row >= 0, qPrintable(messageId));
        QMetaObject::invokeMethod(list, "showRow", Q_ARG(QVariant, row));
        QTRY_VERIFY2_WITH_TIMEOUT(inList(u"message_"_s + messageId), qPrintable(messageId), 10000);
    }
    // The item's place inside the message list; empty when it is not shown there in full.
    QRectF placeInList(const QString &name)
    {
        QQuickItem *list = find(u"messageList"_s);
        QQuickItem *item = find(name);
        if (!list || !item || !item->isVisible())
            return {};
        const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return r.top() >= 0 && r.bottom() <= list->height() + 0.5 ? r : QRectF();
    }
    bool inList(const QString &name) { return !placeInList(name).isNull(); }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        m_standIn.reset(0);
        BotActionGuard::reset();
        LinkPreviewCache::instance().clear();
    }
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    void analystChat()
    {
        control(m_standIn, 0, u"/messenger/seed-bots"_s, Json{{"userId", "u1"}});
        m_ui.startSignedIn();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.registry().get<MessengerBloc>().state().currentUserId == u"u1"_s, 15000);
        m_ui.tap(u"analystEntry"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), u"/dashboard/messenger/analyst-u1"_s, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() >= 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"aiBotContent"_s), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"botTableCell"_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"botAction:\U0001F4CB Сводка"_s), 10000);
        QVERIFY(m_ui.shown(u"recordingSlot"_s));
        // The report from the reply's metadata, then the pushed one.
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"analystSeam"_s), 10000);
        QCOMPARE(textOf(u"analystSeam"_s), u"\U0001F50D 2 searches \u00B7 \U0001F4C4 1 file \u00B7 \u23F1 4s"_s);
        emitToUser("analyst_seam", Json{{"conversationId", "analyst-u1"}, {"messageId", "analyst-u1-2"},
                                        {"steps", Json::array({Json{{"kind", "cmd"}, {"count", 3}}})},
                                        {"durationMs", 1500}});
        QTRY_COMPARE_WITH_TIMEOUT(textOf(u"analystSeam"_s), u"\U0001F4BB 3 commands \u00B7 \u23F1 2s"_s, 10000);

        // The live reply grows with each piece pushed.
        emitToUser("analyst_chunk", Json{{"conversationId", "analyst-u1"}, {"text", "Смотрю "}});
        emitToUser("analyst_chunk", Json{{"conversationId", "analyst-u1"}, {"text", "счета…"}});
        QTRY_COMPARE_WITH_TIMEOUT(room()->pendingAnalystText(), u"Смотрю счета…"_s, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"analystStreamingBubble"_s), 10000);
        QVERIFY(find(u"analyst-streaming-cursor"_s));
        // It is the list's newest row: in view, below the finished reply.
        QTRY_VERIFY_WITH_TIMEOUT(inList(u"analystStreamingBubble"_s), 10000);
        QQuickItem *reply = find(u"message_analyst-u1-2"_s);
        QVERIFY(reply);
        QVERIFY(placeInList(u"analystStreamingBubble"_s).top() >=
                reply->mapRectToItem(find(u"messageList"_s), QRectF(0, 0, reply->width(), reply->height())).bottom() - 0.5);
        m_ui.screenshots(u"bot_analyst"_s);
        // Rows that change size above it (the theme switch) do not push it out of view.
        QTRY_VERIFY_WITH_TIMEOUT(inList(u"analystStreamingBubble"_s), 5000);

        // A tapped button sends its label; a second tap at once is dropped.
        m_ui.tap(u"botAction:\U0001F4CB Сводка"_s);
        m_ui.tap(u"botAction:Стоп"_s);
        QTRY_VERIFY_WITH_TIMEOUT(sentTexts().contains(u"\U0001F4CB Сводка"_s), 15000);
        QTest::qWait(300);
        QVERIFY(!sentTexts().contains(u"Стоп"_s));
    }

    void previewsPollsAndTranscripts()
    {
        control(m_standIn, 0, u"/messenger/seed-bots"_s, Json{{"userId", "u1"}});
        control(m_standIn, 0, u"/messenger/page-size"_s, Json{{"size", 50}});
        m_ui.startSignedIn();
        if (QTest::currentTestFailed())
            return;
        m_ui.router().go(u"/dashboard/messenger/dm-bots"_s);
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() >= 9, 15000);

        QTRY_VERIFY_WITH_TIMEOUT(shows(u"linkPreviewTitle"_s, u"An article worth reading"_s), 15000);
        // Two polls: this one, and one the service does not have.
        QTRY_VERIFY_WITH_TIMEOUT(shows(u"pollQuestion"_s, u"Lunch where?"_s), 15000);
        QVERIFY(shows(u"pollTotal"_s, u"3 votes"_s));
        // Rows above it change height as the other previews and the missing poll answer: the
        // option is tapped once it has stayed in place for a while.
        bringIntoView(u"dm-bots-poll"_s);
        QPointF lastPlace(-1, -1);
        QElapsedTimer still;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QQuickItem *option = find(u"pollOption_2"_s);
                const QPointF place = option ? option->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
                if (place != lastPlace || !still.isValid()) {
                    lastPlace = place;
                    still.start();
                }
                return option && still.elapsed() >= 500;
            }(),
            15000);
        m_ui.tap(u"pollOption_2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shows(u"pollTotal"_s, u"4 votes"_s), 10000);
        m_ui.screenshots(u"bot_preview_poll"_s);
        // Each address was asked once: the failed and the empty ones are not asked again.
        QCOMPARE(requestsTo(u"GET /messenger/link-preview"_s), 3);
        QCOMPARE(requestsTo(u"POST /messenger/polls/:optionId/vote"_s), 1);
        bringIntoView(u"dm-bots-poll-gone"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shows(u"pollUnavailable"_s, u"Poll unavailable"_s), 10000);

        // Voice notes: the transcript in the metadata at once, the others on a tap; an empty
        // one heard nothing; a failure stays tappable and asks again.
        const QString transcribe = u"POST /messenger/messages/:messageId/transcribe"_s;
        bringIntoView(u"dm-bots-voice4"_s);
        QCOMPARE(textOf(u"voiceTranscript_dm-bots-voice4"_s), u"Transcribed before it arrived"_s);
        bringIntoView(u"dm-bots-voice1"_s);
        QCOMPARE(textOf(u"voiceTranscript_dm-bots-voice1"_s), u"Transcribe"_s);
        m_ui.tap(u"voiceTranscript_dm-bots-voice1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(u"voiceTranscript_dm-bots-voice1"_s), u"Hello from the voice note"_s, 10000);
        bringIntoView(u"dm-bots-voice2"_s);
        m_ui.tap(u"voiceTranscript_dm-bots-voice2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(u"voiceTranscript_dm-bots-voice2"_s),
                                  u"Nothing audible in this recording"_s, 10000);
        bringIntoView(u"dm-bots-voice3"_s);
        m_ui.tap(u"voiceTranscript_dm-bots-voice3"_s);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(u"voiceTranscript_dm-bots-voice3"_s), u"Could not transcribe"_s, 10000);
        m_ui.screenshots(u"bot_voice_transcripts"_s);
        m_ui.tap(u"voiceTranscript_dm-bots-voice3"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(transcribe), 4, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(u"voiceTranscript_dm-bots-voice3"_s), u"Could not transcribe"_s, 10000);

        // Back in the room later: every address already answered is taken from memory.
        m_ui.router().go(u"/dashboard/messenger"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), u"/dashboard/messenger"_s, 10000);
        m_ui.router().go(u"/dashboard/messenger/dm-bots"_s);
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() >= 9, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(u"linkPreviewTitle"_s, u"An article worth reading"_s), 15000);
        QCOMPARE(requestsTo(u"GET /messenger/link-preview"_s), 3);
        QCOMPARE(requestsTo(transcribe), 4);
    }
};

ORVEL_TEST(TstBotContentClient)
#include "tst_bot_content_client.moc"
