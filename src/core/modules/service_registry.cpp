#include "core/modules/service_registry.h"

#include <cxxabi.h>
#include <utility>

namespace orvel {

ServiceRegistry &sl()
{
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::reset()
{
    // Taken out first: a hook that resets the registry again finds none.
    const std::vector<std::function<void()>> hooks = std::exchange(m_resetHooks, {});
    for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook)
        (*hook)();
    // Entries hold shared references too; drop them first so the loop below is the last
    // owner and destruction runs newest first.
    m_entries.clear();
    m_order.clear();
    while (!m_created.empty())
        m_created.pop_back();
}

std::string ServiceRegistry::typeName(const std::type_info &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    return out;
}

std::string ServiceRegistry::describe(const std::type_info &type, const QString &name)
{
    std::string out = typeName(type);
    if (!name.isEmpty())
        out += " (\"" + name.toStdString() + "\")";
    return out;
}

ServiceRegistry::Entry &ServiceRegistry::find(const std::type_info &type, const QString &name)
{
    const auto it = m_entries.find(Key{std::type_index(type), name});
    if (it == m_entries.end())
        throw NotRegisteredError(describe(type, name) + " is not registered");
    return it->second;
}

} // namespace orvel
