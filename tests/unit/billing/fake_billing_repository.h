/*
 * Each overridden method records a Call through open(), suspends on a Wait, and once resumed
 * either rethrows the stored error or returns the field that fits its result. Tests address calls
 * by index, counted from 0 in the order they were made. answer() and the fail methods all end in
 * settle(), which wakes the suspended method.
 */
#pragma once

#include "core/api/api_exception.h"
#include "features/billing/domain/billing_repository.h"

#include <QStringList>
#include <coroutine>
#include <memory>
#include <vector>

namespace orvel::test {

// A repository whose every call waits until the test answers it, so overlapping requests end
// in any order the test picks. Answering resumes the caller at once, inside the test.
class FakeBillingRepository final : public BillingRepository
{
public:
    // One record serves all methods, and each reads only its own result field. A field left unset
    // gives its default, such as an empty list or no purchased balance.
    struct Call
    {
        QString what; // "getBalance", "purchase p1", "setToggle ai_twin 1", ...
        std::coroutine_handle<> waiter;
        bool settled = false;
        std::exception_ptr error;
        WalletBalanceEntity balance;
        std::optional<WalletBalanceEntity> purchased;
        QList<BillingPackageEntity> packages;
        QList<FeatureToggleEntity> toggles;
        QList<BillingTransactionEntity> transactions;
        QList<PricebookItemEntity> pricebook;
    };

    // Shared pointers keep a Call at one address while the vector grows, which the raw pointer in
    // Wait relies on. Entries are never removed, so an index stays valid.
    std::vector<std::shared_ptr<Call>> calls;

    QStringList made() const
    {
        QStringList out;
        for (const auto &c : calls)
            out << c->what;
        return out;
    }
    // Asking for a call that was not made throws std::out_of_range, so a wrong index fails loudly.
    Call &call(int i) { return *calls.at(size_t(i)); }

    // Ends call `i` after `fill` set its answer.
    template <typename Fill> void answer(int i, Fill fill)
    {
        Call &c = call(i);
        fill(c);
        // Must come after fill, because the resumed method reads its result field inside this
        // call.
        settle(c);
    }
    void fail(int i, std::exception_ptr error)
    {
        Call &c = call(i);
        c.error = std::move(error);
        settle(c);
    }
    void failApi(int i, const QString &message, int status = 500)
    {
        fail(i, std::make_exception_ptr(ApiException(status, message)));
    }
    void failOther(int i)
    {
        // Tests expect the holder's own error key after this, not the text given here.
        fail(i, std::make_exception_ptr(JsonFormatError("odd answer")));
    }

    QCoro::Task<WalletBalanceEntity> getBalance() override
    {
        auto c = open(QStringLiteral("getBalance"));
        Wait answered{c.get()};
        co_await answered;
        rethrow(*c);
        co_return c->balance;
    }
    QCoro::Task<QList<BillingPackageEntity>> getPackages() override
    {
        auto c = open(QStringLiteral("getPackages"));
        Wait answered{c.get()};
        co_await answered;
        rethrow(*c);
        co_return c->packages;
    }
    QCoro::Task<std::optional<WalletBalanceEntity>> purchase(QString packageId) override
    {
        auto c = open(QStringLiteral("purchase ") + packageId);
        Wait answered{c.get()};
        co_await answered;
        rethrow(*c);
        co_return c->purchased;
    }
    QCoro::Task<QList<BillingTransactionEntity>> getTransactions() override
    {
        auto c = open(QStringLiteral("getTransactions"));
        Wait answered{c.get()};
        co_await answered;
        rethrow(*c);
        co_return c->transactions;
    }
    QCoro::Task<QList<PricebookItemEntity>> getPricebook() override
    {
        auto c = open(QStringLiteral("getPricebook"));
        Wait answered{c.get()};
        co_await answered;
        rethrow(*c);
        co_return c->pricebook;
    }
    QCoro::Task<QList<FeatureToggleEntity>> getToggles() override
    {
        auto c = open(QStringLiteral("getToggles"));
        Wait answered{c.get()};
        co_await answered;
        rethrow(*c);
        co_return c->toggles;
    }
    QCoro::Task<FeatureToggleEntity> setToggle(QString featureKey, bool enabled) override
    {
        auto c = open(QStringLiteral("setToggle ") + featureKey + (enabled ? " 1" : " 0"));
        Wait answered{c.get()};
        co_await answered;
        rethrow(*c);
        // Echoes the request, so a successful answer needs nothing filled in. The key is a
        // by-value parameter and therefore still alive after the suspension.
        co_return FeatureToggleEntity{featureKey, enabled};
    }

private:
    // Suspends until settle() runs. A call that is already settled would go on without suspending.
    struct Wait
    {
        Call *call;
        bool await_ready() const noexcept { return call->settled; }
        void await_suspend(std::coroutine_handle<> h) noexcept { call->waiter = h; }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<Call> open(const QString &what)
    {
        auto c = std::make_shared<Call>();
        c->what = what;
        calls.push_back(c);
        return c;
    }
    static void settle(Call &c)
    {
        c.settled = true;
        // The handle is taken out before resuming, so settling the same call twice cannot resume a
        // coroutine a second time.
        if (auto h = std::exchange(c.waiter, {}))
            h.resume();
    }
    // Runs inside the resumed method, so the error reaches whoever awaits its task, as a real
    // failure would.
    static void rethrow(const Call &c)
    {
        if (c.error)
            std::rethrow_exception(c.error);
    }
};

} // namespace orvel::test
