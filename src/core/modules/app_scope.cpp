/*
 * Ties a scope pointer to its object's lifetime and cuts class names to their last part.
 */
#include "core/modules/app_scope.h"

namespace orvel {

AppScopePointer::AppScopePointer(AppScope *scope)
    : m_scope(scope), m_object(scope ? scope->scopeObject() : nullptr)
{
}

const char *AppScope::unqualifiedName(const char *className)
{
    const char *name = className;
    for (const char *c = className; *c; ++c) {
        if (c[0] == ':' && c[1] == ':')
            name = c + 2;
    }
    // Points into `className`, no copy: valid only while that string lives.
    return name;
}

} // namespace orvel
