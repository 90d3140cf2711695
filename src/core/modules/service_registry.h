#pragma once

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace orvel {

// Looking up a (type, name) that is not registered, or with the wrong kind of lookup.
class NotRegisteredError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

class AlreadyRegisteredError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// The process-wide directory of shared objects, keyed by (type, name). Single instances
// (eager or lazy) belong to the registry and are released in reverse order of creation;
// factory products belong to whoever asked for them.
class ServiceRegistry
{
public:
    enum class Lifetime { Eager, Lazy, Factory };
    // One registration, as made.
    struct Registration
    {
        std::type_index type;
        QString name;
        Lifetime lifetime;
    };

    ServiceRegistry() = default;
    ~ServiceRegistry() { reset(); }
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;

    template <typename T>
    void registerSingleton(std::unique_ptr<T> instance, const QString &name = {})
    {
        Entry e;
        e.kind = Lifetime::Eager;
        e.instance = own(std::move(instance));
        addEntry<T>(name, std::move(e));
    }

    template <typename T>
    void registerLazySingleton(std::function<std::unique_ptr<T>()> build, const QString &name = {})
    {
        Entry e;
        e.kind = Lifetime::Lazy;
        e.build = [build = std::move(build)]() -> std::shared_ptr<void> {
            return std::shared_ptr<T>(build().release());
        };
        addEntry<T>(name, std::move(e));
    }

    template <typename T>
    void registerFactory(std::function<std::unique_ptr<T>()> build, const QString &name = {})
    {
        Entry e;
        e.kind = Lifetime::Factory;
        e.factory = [build = std::move(build)]() -> void * { return build().release(); };
        addEntry<T>(name, std::move(e));
    }

    // The single instance (building a lazy one on first lookup). A lazy builder that throws
    // is not cached: the next lookup tries again.
    template <typename T>
    T &get(const QString &name = {})
    {
        Entry &e = find(typeid(T), name);
        if (e.kind == Lifetime::Factory)
            throw NotRegisteredError(describe(typeid(T), name) + " is a factory; use create()");
        if (!e.instance) {
            std::shared_ptr<void> built = e.build();
            e.instance = built;
            m_created.push_back(std::move(built));
        }
        return *static_cast<T *>(e.instance.get());
    }

    // A new product of a factory, owned by the caller.
    template <typename T>
    std::unique_ptr<T> create(const QString &name = {})
    {
        Entry &e = find(typeid(T), name);
        if (e.kind != Lifetime::Factory)
            throw NotRegisteredError(describe(typeid(T), name) + " is not a factory");
        return std::unique_ptr<T>(static_cast<T *>(e.factory()));
    }

    template <typename T>
    bool isRegistered(const QString &name = {}) const
    {
        return m_entries.count(Key{std::type_index(typeid(T)), name}) > 0;
    }

    // How (type, name) is registered, without building anything; nullopt when it is not.
    template <typename T>
    std::optional<Lifetime> lifetimeOf(const QString &name = {}) const
    {
        const auto it = m_entries.find(Key{std::type_index(typeid(T)), name});
        if (it == m_entries.end())
            return std::nullopt;
        return it->second.kind;
    }

    // Whether the single instance of (type, name) exists (always for eager entries, after the
    // first lookup for lazy ones, never for factories).
    template <typename T>
    bool isBuilt(const QString &name = {}) const
    {
        const auto it = m_entries.find(Key{std::type_index(typeid(T)), name});
        return it != m_entries.end() && it->second.instance != nullptr;
    }

    // The registrations in the order they were made (removed ones left out).
    const std::vector<Registration> &registrations() const { return m_order; }

    // Removes the registration; a single instance it held is released.
    template <typename T>
    void unregister(const QString &name = {})
    {
        const auto it = m_entries.find(Key{std::type_index(typeid(T)), name});
        if (it == m_entries.end())
            throw NotRegisteredError(describe(typeid(T), name) + " is not registered");
        std::shared_ptr<void> instance = std::move(it->second.instance);
        m_entries.erase(it);
        std::erase_if(m_order, [&](const Registration &r) {
            return r.type == std::type_index(typeid(T)) && r.name == name;
        });
        std::erase(m_created, instance);
    }

    // Runs when the registry is reset, before any instance is released (newest hook first):
    // what ends work in flight, so that nothing resumes into a service already destroyed.
    void addResetHook(std::function<void()> hook) { m_resetHooks.push_back(std::move(hook)); }

    // Empties the registry: runs the reset hooks, then releases instances newest first.
    void reset();

    static std::string typeName(const std::type_info &type);

private:
    struct Entry
    {
        Lifetime kind = Lifetime::Eager;
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> build;
        std::function<void *()> factory;
    };
    struct Key
    {
        std::type_index type;
        QString name;
        bool operator<(const Key &o) const
        {
            return type != o.type ? type < o.type : name < o.name;
        }
    };

    template <typename T>
    std::shared_ptr<void> own(std::unique_ptr<T> instance)
    {
        std::shared_ptr<void> p = std::shared_ptr<T>(instance.release());
        m_created.push_back(p);
        return p;
    }

    template <typename T>
    void addEntry(const QString &name, Entry entry)
    {
        Key key{std::type_index(typeid(T)), name};
        if (m_entries.count(key)) {
            if (entry.instance)
                std::erase(m_created, entry.instance);
            throw AlreadyRegisteredError(describe(typeid(T), name) + " is already registered");
        }
        m_order.push_back(Registration{key.type, name, entry.kind});
        m_entries.emplace(std::move(key), std::move(entry));
    }

    Entry &find(const std::type_info &type, const QString &name);
    static std::string describe(const std::type_info &type, const QString &name);

    std::map<Key, Entry> m_entries;
    std::vector<std::shared_ptr<void>> m_created; // in order of creation
    std::vector<Registration> m_order;
    std::vector<std::function<void()>> m_resetHooks;
};

// The registry of the running client.
ServiceRegistry &sl();

} // namespace orvel
