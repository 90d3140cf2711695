#include "core/modules/app_scope.h"

namespace orvel {

AppScopePointer::AppScopePointer(AppScope *scope)
    : m_scope(scope), m_object(scope ? scope->scopeObject() : nullptr)
{
}

} // namespace orvel
