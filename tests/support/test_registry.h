/*
 * Collects test classes as pairs of name and factory during static initialisation, so a runner can
 * create each object only when its turn comes.
 */
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace orvel::test {

// Test classes register themselves so one binary runs many of them.
struct TestRegistry
{
    using Factory = std::function<std::unique_ptr<QObject>()>;
    static std::vector<std::pair<const char *, Factory>> &classes();
    static int add(const char *name, Factory f)
    {
        classes().emplace_back(name, std::move(f));
        // The result only gives the macro's static constant an initialiser, which is what makes
        // the call run.
        return 0;
    }
};

} // namespace orvel::test

#define ORVEL_TEST(Class)                                                                          \
    static const int orvel_registered_##Class = ::orvel::test::TestRegistry::add(                 \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });
