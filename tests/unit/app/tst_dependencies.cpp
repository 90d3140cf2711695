/*
 * Runs the application's start-up wiring on a service registry and holds the result against a
 * fixed table: what is registered, in which order, under which name and lifetime, and what is
 * already built when start-up ends. One registry is set up for the whole class, and its built
 * state is recorded before a test looks anything up, because lookups build lazy entries and the
 * tests share that registry. Tests that need another kind of start, such as a source registered
 * beforehand, a second start over the same directory or a queue left behind, make their own stores
 * and registry.
 */
#include "app/dependencies.h"
#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/media/media_devices.h"
#include "core/media/media_room.h"
#include "core/modules/service_registry.h"
#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/services/call_state_service.h"
#include "core/services/device_id_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/services/update_check_service.h"
#include "core/storage/cache_service.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "features/agent_shell/data/agent_client.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/data/assistant_draft_storage.h"
#include "features/assistant/data/assistant_instructions_repository.h"
#include "features/assistant/domain/tools/room_chat_access.h"
#include "features/auth/data/auth_repository.h"
#include "features/billing/data/billing_remote_data_source.h"
#include "features/billing/data/billing_repository_impl.h"
#include "features/billing/data/billing_socket_listener.h"
#include "features/billing/data/voice_billing_bridge.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/billing/domain/billing_repository.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/insufficient_funds_sheet_presenter.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_outbox_replay_handler.h"
#include "features/calendar/data/calendar_remote_data_source.h"
#include "features/calendar/data/calendar_repository.h"
#include "features/call_history/data/call_history_cache_service.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/contacts/data/contacts_outbox_replay_handler.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/kyc/data/kyc_remote_data_source.h"
#include "features/kyc/data/kyc_repository_impl.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"
#include "features/mesh/data/mesh_services.h"
#include "features/mesh/data/mesh_static_key.h"
#include "features/mesh/data/mesh_transport.h"
#include "features/messenger/data/hive_favorites_migration_service.h"
#include "features/messenger/data/mesh_messenger_adapter.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/messenger_repository_impl.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "features/notes/data/notes_repository.h"
#include "features/oauth/oauth_repository.h"
#include "features/presence/data/presence_service.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/profile_sections/data/profile_sections_remote_data_source.h"
#include "features/profile_sections/data/profile_sections_repository_impl.h"
#include "features/profile_sections/domain/profile_sections_repository.h"
#include "features/sessions/data/sessions_repository.h"
#include "features/tenant/data/tenant_remote_data_source.h"
#include "features/tenant/data/tenant_repository_impl.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "features/voice/data/room_chat_api.h"
#include "features/voice/data/video_effects_service.h"
#include "features/voice/presentation/call_line_endings.h"
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include "features/group_calls/data/group_call_repository_impl.h"
#include "features/group_calls/presentation/group_call_bloc.h"
#include "features/voice_enrollment/data/voice_enrollment.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/app/app_test_support.h"

#include <QTest>
#include <typeindex>

using namespace orvel;
using namespace orvel::test;
using Lifetime = ServiceRegistry::Lifetime;

namespace {

// One row of the registry's table: what is registered, under which name, for how long, and
// whether start-up itself builds it (the outbox boot builds a few lazy entries).
struct Row
{
    // A label that becomes the test's data tag, not a position. Row 103 stands between 62 and 63,
    // at index 55, and some numbers, such as 2 and 23, are not used. What is compared with the
    // registration order is the order of the rows themselves.
    int number;
    // A std::type_info cannot be copied into a row, so the type is kept as a type_index, which can
    // be stored and compared with the one in the registration.
    std::type_index type;
    QString name;
    Lifetime lifetime;
    // everyRow combines this with the eager lifetime, so it decides the outcome only for lazy and
    // factory rows: true for OutboxQueue, which must be built when start-up ends, false for
    // AgentClient, which must not.
    bool builtAtStart;
    // Two lookups, both kept alive while their addresses are compared.
    std::function<std::pair<quintptr, quintptr>(ServiceRegistry &)> lookUpTwice;
    // The registry's calls need the type at compile time while all rows share one type, so each
    // row carries its typed calls wrapped in std::function. This one is asked right after start-up
    // and, for lazy rows, again after the lookups.
    std::function<bool(const ServiceRegistry &)> isBuilt;
};

// Returns the addresses that two lookups of the same entry give. The caller judges them by
// lifetime: different for a factory, equal for the rest. Only the numbers leave this function, so
// they may be compared but not turned back into pointers.
template <typename T> std::pair<quintptr, quintptr> twice(ServiceRegistry &r, const QString &name)
{
    if (r.lifetimeOf<T>(name) == Lifetime::Factory) {
        // Both objects are held until the return. If the first were freed before the second was
        // made, the allocator could hand out the same address again and a working factory would
        // look like a shared object.
        const auto a = r.create<T>(name);
        const auto b = r.create<T>(name);
        return {quintptr(a.get()), quintptr(b.get())};
    }
    // These entries are owned by the registry and come back as references, so there is nothing to
    // hold here. For a lazy entry not yet built, the first of the two calls is the one that builds
    // it.
    return {quintptr(&r.get<T>(name)), quintptr(&r.get<T>(name))};
}

// Writes the type and name once and uses them for both the row's data and its lookups, so the two
// cannot drift apart. The lambdas capture nothing, so the name has to be something they can use
// without a capture, such as a constant at namespace scope; a local variable would not compile.
#define ROW(n, T, name, lifetime, built)                                                           \
    Row                                                                                            \
    {                                                                                              \
        n, std::type_index(typeid(T)), name, lifetime, built,                                      \
            [](ServiceRegistry &r) { return twice<T>(r, name); },                                  \
            [](const ServiceRegistry &r) { return r.isBuilt<T>(name); }                            \
    }

// Used for entries told apart by type alone. SimpleListCache appears only under names, while
// BalanceBloc appears both ways: as an unnamed factory in row 97 and as the named lazy entry in
// row 101.
const QString kNone;
// Short names keep each table row on one line.
constexpr Lifetime E = Lifetime::Eager;
constexpr Lifetime L = Lifetime::Lazy;
constexpr Lifetime F = Lifetime::Factory;

// The expected registrations, in the order start-up makes them. A new service needs its row at the
// matching position, because everyRow compares by index and one misplaced row also fails the rows
// it shifts. The three counts in lifetimesInAll have to change with it.
const std::vector<Row> &table()
{
    // Built on the first call and kept for the whole run, so the references the tests take to
    // single rows stay valid.
    static const std::vector<Row> rows{
        ROW(1, SecureStorageService, kNone, E, true),
        ROW(3, CacheService, kNone, E, true),
        ROW(6, MessengerCacheService, kNone, E, true),
        ROW(8, SyncCursorStorage, kNone, L, false),
        ROW(10, AssistantInstructionsRepository, kNone, L, false),
        ROW(12, SavedConversationIdCache, kNone, L, false),
        ROW(13, MeshCallHistoryRepository, kNone, E, true),
        ROW(14, MeshPrefsService, kNone, E, true),
        ROW(15, MessageDraftService, kNone, E, true),
        ROW(16, AssistantDraftStorage, kNone, L, false),
        ROW(17, PendingMessageService, kNone, E, true),
        ROW(18, CallHistoryCacheService, kNone, E, true),
        ROW(19, ContactsCacheService, kNone, E, true),
        ROW(20, SimpleListCache, kNotesListCache, E, true),
        ROW(21, SimpleListCache, kCalendarListCache, E, true),
        ROW(22, EndpointService, kNone, E, true),
        ROW(24, DeviceIdService, kNone, E, true),
        ROW(25, DioClient, kNone, E, true),
        ROW(26, AgentClient, kNone, L, false),
        ROW(27, captured::NotificationPlatform, kNone, L, false),
        ROW(28, captured::NotificationStore, kNone, L, false),
        ROW(29, captured::NotificationPermissionService, kNone, L, false),
        ROW(30, mesh::MeshTransport, kNone, E, true),
        ROW(31, HiveContactKeyStore, kNone, E, true),
        ROW(32, MeshMessagingService, kNone, L, false),
        ROW(33, MeshStatusBloc, kNone, L, false),
        ROW(34, MeshMessengerAdapter, kNone, L, false),
        ROW(35, AuthRemoteDataSource, kNone, L, false),
        ROW(36, ProfileRemoteDataSource, kNone, L, false),
        ROW(37, KycRemoteDataSource, kNone, L, false),
        ROW(38, VoiceEnrollmentRemote, kNone, L, false),
        ROW(39, TenantRemoteDataSource, kNone, L, false),
        ROW(40, SessionsRemoteDataSource, kNone, L, false),
        ROW(41, OAuthRemoteDatasource, kNone, L, false),
        ROW(42, IAuthRepository, kNone, L, false),
        ROW(43, IProfileRepository, kNone, L, false),
        ROW(44, IKycRepository, kNone, L, false),
        ROW(45, VoiceEnrollmentRepository, kNone, L, false),
        ROW(46, ITenantRepository, kNone, L, false),
        ROW(47, ISessionRepository, kNone, L, false),
        ROW(48, OAuthRepository, kNone, L, false),
        ROW(49, OAuthPendingRequest, kNone, L, false),
        ROW(50, MessengerRemoteDataSource, kNone, L, true),
        ROW(51, PendingMeshSendQueue, kNone, L, false),
        ROW(52, IMessengerRepository, kNone, L, false),
        ROW(53, HiveFavoritesMigrationService, kNone, L, false),
        ROW(54, PresenceRemoteDataSource, kNone, L, false),
        ROW(55, IPresenceRepository, kNone, L, false),
        ROW(56, PresenceHeartbeatService, kNone, L, false),
        ROW(57, ProfileSectionsRemoteDataSource, kNone, L, false),
        ROW(58, IProfileSectionsRepository, kNone, L, false),
        ROW(59, RoomChatApi, kNone, L, false),
        ROW(60, GroupCallRemoteDatasource, kNone, L, false),
        ROW(61, GroupCallRepository, kNone, L, false),
        ROW(62, GroupCallBloc, kNone, L, false),
        ROW(103, MediaDevices, kNone, E, true),
        ROW(104, RoomClient, kNone, E, true),
        ROW(105, CallAudioChannel, kNone, E, true),
        ROW(106, CallStateService, kNone, E, true),
        ROW(109, CallLineEndings, kNone, L, false),
        ROW(63, BillingRemoteDataSource, kNone, L, false),
        ROW(64, BillingRepository, kNone, L, false),
        ROW(65, BillingEventBus, kNone, L, false),
        ROW(66, BillingSocketListener, kNone, L, false),
        ROW(67, VoiceBillingBridge, kNone, F, false),
        ROW(68, OutboxQueue, kNone, L, true),
        ROW(69, OutboxReplayService, kNone, L, true),
        ROW(70, ConnectivityWatcher, kNone, L, true),
        ROW(71, NotesLocalDataSource, kNone, L, true),
        ROW(72, NotesRemoteDataSource, kNone, L, true),
        ROW(73, INotesRepository, kNone, L, false),
        ROW(74, NotesOutboxReplayHandler, kNone, L, true),
        ROW(75, CalendarLocalDataSource, kNone, L, true),
        ROW(76, CalendarRemoteDataSource, kNone, L, true),
        ROW(77, ICalendarRepository, kNone, L, false),
        ROW(78, CalendarOutboxReplayHandler, kNone, L, true),
        ROW(79, TaskRemoteDataSource, kNone, L, false),
        ROW(80, ContactsLocalDataSource, kNone, L, true),
        ROW(81, IContactsRepository, kNone, L, false),
        ROW(82, ContactsOutboxReplayHandler, kNone, L, true),
        ROW(83, UpdateCheckService, kNone, L, false),
        ROW(84, VideoEffectsService, kNone, L, false),
        ROW(85, AssistantChatApi, kNone, L, false),
        ROW(86, AuthBloc, kNone, F, false),
        ROW(87, ProfileBloc, kNone, F, false),
        ROW(88, KycBloc, kNone, F, false),
        ROW(89, VoiceEnrollmentBloc, kNone, F, false),
        ROW(90, TenantBloc, kNone, F, false),
        ROW(91, SessionsBloc, kNone, F, false),
        ROW(92, OAuthAuthorizeBloc, kNone, F, false),
        ROW(93, MessengerBloc, kNone, L, false),
        ROW(94, MailRemoteDataSource, kNone, L, false),
        ROW(95, IMailRepository, kNone, L, false),
        ROW(96, MailBloc, kNone, F, false),
        ROW(97, BalanceBloc, kNone, F, false),
        ROW(98, PackagesBloc, kNone, F, false),
        ROW(99, TogglesBloc, kNone, F, false),
        ROW(100, TransactionsBloc, kNone, F, false),
        ROW(101, BalanceBloc, kGlobalBalance, L, false),
        ROW(107, VoiceAudioDevices, kNone, E, true),
        ROW(102, SignOutCleanup, kNone, E, true),
        ROW(108, RealtimeVoiceConnection, kNone, F, false),
    };
    return rows;
}

// A queued change of `feature`, left in flight by a process that died.
OutboxOp inflightOp(const QString &id, const QString &feature, const QString &entityId,
                    const Json &payload)
{
    // Only fills in the operation. It counts as in flight once the test has put it in a queue and
    // called markInflight with its id.
    OutboxOp op;
    op.opId = id;
    op.feature = feature;
    // The same kind is used for all three features. For the contacts change, the action in the
    // payload is what shows up in the expected request path.
    op.op = OutboxOpKind::create;
    op.entityId = entityId;
    op.payload = payload;
    // A fixed time, equal for all the operations, keeps them the same from run to run.
    op.createdAt = IsoDateTime::fromMsSinceEpoch(1767600000000);
    return op;
}

} // namespace

class TstDependencies : public QObject
{
    Q_OBJECT

    TempDataDir m_dir;
    // The order of these members matters. The credential store is constructed from the clock, so
    // the clock comes first, and members are destroyed in reverse, so the registry goes before the
    // stores, the keyring and the directory it was set up on.
    FakeClock m_keyringClock;
    FakeCredentialStore m_keyring{m_keyringClock};
    std::unique_ptr<AppStores> m_stores;
    ServiceRegistry m_registry;
    // Whether each (row) was built before anything looked it up.
    std::vector<bool> m_builtAfterSetup;

private slots:
    // Qt Test runs this once before the other tests. If the setup check fails here, the remaining
    // tests are not run, so they can rely on a registry that was fully set up.
    void initTestCase()
    {
        m_stores = std::make_unique<AppStores>(m_dir.path(), m_keyringClock, m_keyring);
        // Setup is a coroutine that runToEnd drives to its end. An empty result counts as success,
        // so on failure the comparison prints the text that came back.
        QCOMPARE(runToEnd(setupDependencies(m_registry, m_stores->env)), QString());
        // Taken for all rows at once, in table order, so entry i belongs to row i. Asking later
        // would be too late: the first lookups in everyRow build the lazy entries.
        for (const Row &row : table())
            m_builtAfterSetup.push_back(row.isBuilt(m_registry));
    }

    void cleanupTestCase()
    {
        // The services were set up from the environment inside the stores, so they are let go
        // first.
        m_registry.reset();
        m_stores.reset();
    }

    // A row registered out of order, under the wrong lifetime or name, built when it should
    // wait for its first lookup, or a lifetime that hands out the wrong objects.
    void everyRow_data()
    {
        // The data is the row's index rather than the row, which spares declaring Row as a
        // metatype.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(table().size()); ++i)
            QTest::addRow("%03d", table()[size_t(i)].number) << i;
    }
    void everyRow()
    {
        // Runs once per table row. Each check macro returns from the function when it fails, so
        // the later steps can rely on the earlier ones.
        QFETCH(int, index);
        const Row &row = table()[size_t(index)];
        const auto &registrations = m_registry.registrations();
        // Guards the indexing below: when start-up registers fewer entries than the table has, the
        // surplus rows fail here instead of reading past the end.
        QVERIFY(size_t(index) < registrations.size());
        const auto &made = registrations[size_t(index)];
        QVERIFY2(made.type == row.type, made.type.name());
        QCOMPARE(made.name, row.name);
        QCOMPARE(made.lifetime, row.lifetime);
        // Indexing a std::vector<bool> gives a proxy object, not a bool. The conversion gives
        // QCOMPARE two operands of the same type.
        QCOMPARE(bool(m_builtAfterSetup[size_t(index)]),
                 row.lifetime == Lifetime::Eager || row.builtAtStart);

        // Works on the shared registry, so lazy entries are built from here on. That does not
        // disturb the check above for later rows, since it reads the recorded state.
        const auto [first, second] = row.lookUpTwice(m_registry);
        QVERIFY(first != 0);
        if (row.lifetime == Lifetime::Factory)
            QVERIFY2(first != second, "a factory hands out a new object each time");
        else
            QCOMPARE(first, second);
        // Shows that isBuilt follows the lookups: a row such as AgentClient was recorded as not
        // built after start-up and has to report true now.
        if (row.lifetime == Lifetime::Lazy)
            QVERIFY(row.isBuilt(m_registry));
    }

    // The registry holds exactly the table: no extra entries, and the three lifetimes in the
    // numbers the table gives.
    void lifetimesInAll()
    {
        // everyRow walks the table, so it would not notice entries registered after the last row.
        // Comparing the sizes catches them.
        QCOMPARE(m_registry.registrations().size(), table().size());
        int eager = 0, lazy = 0, factories = 0;
        // All three branches are int variables, so the conditional expression is itself a variable
        // and the increment lands on the chosen counter.
        for (const auto &r : m_registry.registrations())
            (r.lifetime == Lifetime::Eager  ? eager
             : r.lifetime == Lifetime::Lazy ? lazy
                                            : factories)++;
        // The three counts add up to the table's 102 rows: 22 + 66 + 14.
        QCOMPARE(eager, 22);
        QCOMPARE(lazy, 66);
        QCOMPARE(factories, 14);
    }

    // Named entries mixed up: the list caches over each other's boxes, the global balance not
    // asked to load, or a fresh balance holder that was.
    void namedEntries()
    {
        QCOMPARE(m_registry.get<SimpleListCache>(kNotesListCache).boxName(), u"notes_cache");
        QCOMPARE(m_registry.get<SimpleListCache>(kCalendarListCache).boxName(), u"calendar_cache");
        // Only leaving the initial state is asked for, not a particular later one, so the check
        // does not depend on how far the load has come or how it ends.
        QVERIFY(m_registry.get<BalanceBloc>(kGlobalBalance).stateName() != u"BalanceInitial");
        // The unnamed entry is a factory, so this is a new object that shares no state with the
        // global one.
        const auto fresh = m_registry.create<BalanceBloc>();
        QCOMPARE(fresh->stateName(), u"BalanceInitial");
    }

    // The mesh pieces this build leaves out must stay out: callers look for them and skip.
    void meshPiecesNotRegistered()
    {
        // Looking up a missing entry throws, while isRegistered answers without throwing. Both
        // ways of finding out are covered here.
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, m_registry.get<GroupMeshCallService>());
        QVERIFY(!m_registry.isRegistered<MeshVoiceUiCoordinator>());
        QVERIFY(!m_registry.isRegistered<MeshVoiceService>());
        QVERIFY(!m_registry.isRegistered<MeshPeerEligibilityWatcher>());
    }

    // A data source registered before start-up (a test's or another build's) replaced by the
    // registry's own.
    void preRegisteredCalendarSourceKept()
    {
        TempDataDir dir;
        // Declared before the registry, so it is destroyed after it even when a failing check
        // leaves the function early.
        AppStores stores(dir.path(), m_keyringClock, m_keyring);
        ServiceRegistry registry;
        // Set by the factory below when it runs, and stays null if start-up never uses that
        // factory.
        CalendarRemoteDataSource *mine = nullptr;
        // DioClient is not registered yet at this point. That works because a lazy factory runs at
        // its first lookup, which comes during start-up, when the outbox boot needs the calendar
        // source.
        registry.registerLazySingleton<CalendarRemoteDataSource>([&registry, &mine] {
            auto own = std::make_unique<CalendarRemoteDataSource>(registry.get<DioClient>());
            mine = own.get();
            return own;
        });
        QCOMPARE(runToEnd(setupDependencies(registry, stores.env)), QString());
        // Compares addresses, because the type alone would not tell this source from one that
        // start-up made itself.
        QCOMPARE(&registry.get<CalendarRemoteDataSource>(), mine);
        // The entry made before start-up keeps the first place, so the positions in this registry
        // differ from the table's.
        QCOMPARE(registry.registrations().front().type,
                 std::type_index(typeid(CalendarRemoteDataSource)));
        // The same total as in a normal start means the calendar source was not registered a
        // second time beside the existing one.
        QCOMPARE(registry.registrations().size(), table().size());
        registry.reset();
    }

    // The mesh identity changing between starts (peers would no longer know this device), or
    // a key pair whose halves do not belong together.
    void meshKeyPairKeptAcrossStarts()
    {
        TempDataDir dir;
        QByteArray firstPublic;
        // Both rounds use the same directory and keyring but new stores and a new registry, so
        // whatever carries over from the first start has to come from storage.
        for (int start = 0; start < 2; ++start) {
            AppStores stores(dir.path(), m_keyringClock, m_keyring);
            ServiceRegistry registry;
            QCOMPARE(runToEnd(setupDependencies(registry, stores.env)), QString());
            // Made at the first lookup of the mesh messaging service, not at start.
            QCOMPARE(stores.storage.read(mesh::MeshStaticKey::kSecureKey).has_value(), start == 1);
            // This lookup creates the key in the first round and loads it in the second, so it has
            // to come after the check that nothing was stored yet.
            const QByteArray publicKey = registry.get<MeshMessagingService>().staticPublicKey();
            QCOMPARE(publicKey.size(), 32);
            const QString stored =
                stores.storage.read(mesh::MeshStaticKey::kSecureKey).value_or(QString());
            // The stored text is the private key in hex. Deriving the public half from it again
            // shows that the saved key belongs to the one the service announces, not merely that
            // some key was saved.
            QCOMPARE(mesh::MeshStaticKey::fromPrivateKey(QByteArray::fromHex(stored.toLatin1()))
                         .publicKey(),
                     publicKey);
            if (start == 0)
                firstPublic = publicKey;
            else
                QCOMPARE(publicKey, firstPublic);
            registry.reset();
        }
    }

    // A change left in flight by a killed process never replayed: it must be pending again
    // before the first drain, which must already find all three features' handlers.
    void outboxBootReplaysWhatWasInFlight()
    {
        // Answers the replayed requests locally and keeps a record of them. Its base URL goes into
        // the stores, so the services set up from them send their requests there.
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        TempDataDir dir;
        AppStores stores(dir.path(), m_keyringClock, m_keyring, {standIn.baseUrl().toString()});
        {
            // Plays the process that died: this queue writes to the same boxes and is gone at the
            // end of the block, before start-up opens its own queue on them.
            OutboxQueue queue(stores.boxes, Clock::instance());
            const OutboxOp ops[] = {
                inflightOp(QStringLiteral("op-n"), QStringLiteral("notes"), QStringLiteral("n1"),
                           Json{{"title", "t"}, {"content", "c"}}),
                inflightOp(QStringLiteral("op-c"), QStringLiteral("calendar"), QStringLiteral("e1"),
                           Json{{"title", "standup"}}),
                inflightOp(QStringLiteral("op-r"), QStringLiteral("contacts"), QStringLiteral("r1"),
                           Json{{"action", "accept"}}),
            };
            // An operation has to be in the queue before it can be marked, so each one is enqueued
            // first.
            for (const OutboxOp &op : ops) {
                queue.enqueue(op);
                queue.markInflight(op.opId);
            }
        }
        ServiceRegistry registry;
        QCOMPARE(runToEnd(setupDependencies(registry, stores.env)), QString());
        OutboxQueue &queue = registry.get<OutboxQueue>();
        // Start-up does not wait for the replay to finish, so the event loop has to run until the
        // queue is empty, for at most 15 seconds.
        QVERIFY(QTest::qWaitFor([&] { return queue.pending().isEmpty(); }, 15000));
        // An empty queue alone would not show that anything was sent, so the requests that arrived
        // are checked as well. Each becomes a text such as "POST /notes", and the checks look for
        // each text without asking for an order.
        QStringList sent;
        for (const Json &r : standIn.requests(0))
            sent << stringAt(r, "method").value_or(QString()) + u' ' +
                        stringAt(r, "path").value_or(QString());
        QVERIFY2(sent.contains(u"POST /notes"), qPrintable(sent.join(u", ")));
        QVERIFY2(sent.contains(u"POST /calendar"), qPrintable(sent.join(u", ")));
        // Built from the contacts operation: the entity id r1 and the payload's action, accept,
        // both appear in the path.
        QVERIFY2(sent.contains(u"PATCH /messenger/contacts/requests/r1/accept"),
                 qPrintable(sent.join(u", ")));
        registry.reset();
    }

    // The assistant's tools find the wallet, the real agent runner on the configured client
    // and the room chat over the call state in the registry.
    void assistantToolLookups()
    {
        const AssistantToolServices tools = assistantToolServices(m_registry);
        QCOMPARE(tools.billing(), &m_registry.get<BillingRepository>());
        QCOMPARE(tools.agent(), &m_registry.get<AgentClient>());
        // The agent has to share the very client that DioClient holds. A second client set up the
        // same way would fail this comparison of addresses.
        QCOMPARE(&tools.agent()->client(), &m_registry.get<DioClient>().rawClient());
        RoomChatAccess *chat = tools.roomChat();
        QVERIFY(chat);
        // Asking again has to give the same object, so the tools share one room chat instead of
        // making one per call.
        QCOMPARE(tools.roomChat(), chat);
        QCOMPARE(chat->roomName(), std::nullopt); // no call
    }
};

ORVEL_TEST(TstDependencies)
#include "tst_dependencies.moc"
