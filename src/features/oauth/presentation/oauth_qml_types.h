#pragma once

#include "features/oauth/oauth_repository.h"

#include <QtQml/qqml.h>

namespace orvel {

// The consent state holder lives in the oauth library, which is no QML module; the page's
// module describes it so that views and qmllint know its type.
struct OAuthAuthorizeBlocForeign
{
    Q_GADGET
    QML_FOREIGN(orvel::OAuthAuthorizeBloc)
    QML_NAMED_ELEMENT(OAuthAuthorizeBloc)
    QML_UNCREATABLE("made for each consent page")
};

} // namespace orvel
