/*
 * Drives CaffeineManager through doubles that record power assertions, notifications and
 * state-change posts, on a clock that moves only when a test moves it. The fixture wires the
 * doubles into one Services value, from which each test builds its managers. Timers run through
 * dispatch->advance, while clock->set changes the time alone. The records pile up for the length
 * of a test, so tests that build several managers clear them between cases.
 */
#include <gtest/gtest.h>

#include <regex>

#include "actions/CaffeineManager.h"
#include "doubles/ManualDispatch.h"
#include "doubles/RecordingPowerAssertions.h"
#include "doubles/RecordingServices.h"
#include "platform/NotificationCenter.h"
#include "platform/Services.h"

using namespace corvella;

namespace {

const std::string kOn = "☕ Modo Não Dormir Ativado";
const std::string kOff = "☕ Modo Não Dormir Desativado";

class CaffeineManagerTest : public ::testing::Test {
protected:
    // Runs after the member initializers below, so the doubles exist when they are handed to
    // services. The observer counts state-change posts, which tests compare apart from the
    // notifications the user sees.
    CaffeineManagerTest() {
        services.clock = clock;
        services.dispatch = dispatch;
        services.notifications = notifications;
        services.userNotifications = center;
        services.powerAssertions = assertions;
        notifications->addObserver(platform::kCaffeineStateChanged, [this] { ++posts; });
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& r : center->added) out.push_back(r.title);
        return out;
    }
    // Moves the virtual clock without running anything that falls due.
    void setSecondsLeft(double expiration, double left) { clock->set(expiration - left); }

    // Declared before dispatch, whose initializer takes it: timers and the manager must read the
    // same clock.
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>(1'000'000);
    std::shared_ptr<fakes::ManualDispatch> dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    std::shared_ptr<platform::NotificationCenter> notifications = std::make_shared<platform::NotificationCenter>();
    std::shared_ptr<fakes::RecordingUserNotificationCenter> center =
        std::make_shared<fakes::RecordingUserNotificationCenter>();
    std::shared_ptr<fakes::RecordingPowerAssertions> assertions = std::make_shared<fakes::RecordingPowerAssertions>();
    platform::Services services;
    int posts = 0;
};

TEST_F(CaffeineManagerTest, EveryRowOfTheStateTable) {
    enum class Event { Activate, ActivateRefused, Stop, StopSilently };
    struct Row {
        const char* what;
        bool startOn;
        Event event;
        bool endOn;
        std::vector<std::string> shown;
        int posts;
    };
    // Replacing a running session posts twice, once for the old one ending and once for the new
    // one starting, but shows only the start title. A refused request while on still ends the old
    // session, silently, which gives one post; refused while off, it changes no state and posts
    // nothing.
    const Row rows[] = {
        {"off, activate", false, Event::Activate, true, {kOn}, 1},
        {"on, activate again", true, Event::Activate, true, {kOn}, 2},
        {"off, activate refused", false, Event::ActivateRefused, false, {}, 0},
        {"on, activate refused", true, Event::ActivateRefused, false, {}, 1},
        {"on, deactivate", true, Event::Stop, false, {kOff}, 1},
        {"on, deactivate silently", true, Event::StopSilently, false, {}, 1},
        {"off, deactivate", false, Event::Stop, false, {}, 0},
        {"off, deactivate silently", false, Event::StopSilently, false, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The double is shared by the rows, so a refusal set by an earlier row must be lifted
        // before this row's starting activation.
        assertions->refuse = false;
        CaffeineManager manager(services);
        if (row.startOn) manager.activate(30);
        // Drops what the starting activation recorded, so that the expectations count the event
        // alone.
        center->added.clear();
        posts = 0;

        switch (row.event) {
            case Event::Activate: manager.activate(60); break;
            case Event::ActivateRefused:
                assertions->refuse = true;
                manager.activate(60);
                break;
            case Event::Stop: manager.deactivate(); break;
            case Event::StopSilently: manager.deactivate(true); break;
        }
        EXPECT_EQ(manager.isActive(), row.endOn);
        EXPECT_EQ(manager.isRefused(), row.event == Event::ActivateRefused);
        EXPECT_EQ(titles(), row.shown);
        EXPECT_EQ(posts, row.posts);
        // Exactly one assertion and one pending timer while on; none while off.
        EXPECT_EQ(assertions->held.size(), row.endOn ? 1u : 0u);
        EXPECT_EQ(dispatch->activeTimers(), row.endOn ? 1u : 0u);
        if (!row.endOn) {
            EXPECT_EQ(manager.statusDescription(), "Desativado");
        }
        // Ends a session the row left on, so the next row starts with no assertion held and no
        // timer pending.
        manager.deactivate(true);
    }
}

// A refusal is remembered for the card until the user asks again or turns keep-awake off.
TEST_F(CaffeineManagerTest, ARefusalLastsUntilTheNextRequest) {
    CaffeineManager manager(services);
    assertions->refuse = true;
    manager.activate(15);
    EXPECT_TRUE(manager.isRefused());
    // An hour, four times the 15 minutes asked for.
    dispatch->advance(3600);
    EXPECT_TRUE(manager.isRefused()) << "no timer ends a refusal";
    // Keep-awake is already off here, yet the call still has to clear the remembered refusal.
    manager.deactivate(false);
    EXPECT_FALSE(manager.isRefused());

    manager.activate(15);
    ASSERT_TRUE(manager.isRefused());
    assertions->refuse = false;
    manager.activate(30);
    EXPECT_FALSE(manager.isRefused());
    EXPECT_TRUE(manager.isActive());

    manager.deactivate(true);
}

TEST_F(CaffeineManagerTest, AssertionAndNotificationsCarryTheirExactTexts) {
    CaffeineManager manager(services);
    manager.activate(120);
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ(assertions->requests.size(), 1u);
    EXPECT_EQ(assertions->requests[0].type, "NoDisplaySleepAssertion");
    EXPECT_EQ(assertions->requests[0].level, 255);
    EXPECT_EQ(assertions->requests[0].name, "Corvella Modo Não Dormir");
    manager.deactivate();

    ASSERT_EQ(center->added.size(), 2u);
    EXPECT_EQ(center->added[0].body, "Seu computador permanecerá acordado por 120 minutos.");
    EXPECT_EQ(center->added[1].body, "Seu computador voltou ao comportamento normal de repouso.");
    // Authorization is requested anew for each notification, so a start and a stop give two equal
    // entries.
    EXPECT_EQ(center->authorizationOptions, (std::vector<unsigned>{platform::kAuthAlert | platform::kAuthSound,
                                                                   platform::kAuthAlert | platform::kAuthSound}));
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const auto& r : center->added) {
        EXPECT_TRUE(std::regex_match(r.identifier, uuid)) << r.identifier;
        // The notifications are silent although the authorization asks for sound as well.
        EXPECT_FALSE(r.defaultSound);
    }
    EXPECT_NE(center->added[0].identifier, center->added[1].identifier);
}

TEST_F(CaffeineManagerTest, CountdownTextsAndMinutesOnTheVirtualClock) {
    CaffeineManager manager(services);
    manager.activate(15);
    // Activation does not move the virtual clock, so this is exactly the end the manager counts
    // towards.
    const double end15 = clock->now() + 15 * 60;
    struct Reading {
        double left;
        std::int64_t minutes;
        const char* text;
    };
    // Minutes are whole minutes rounded down, so 119 s gives 1 and 59 s gives 0. The text differs
    // in the last minute: it stays at 1 min for 59 and 30 s and reads as expiring by 0.5 s. Past
    // the end the minutes stay at 0 instead of going negative.
    const Reading readings15[] = {
        {899.999, 14, "Restam 14 min"},  // read right away
        {119, 1, "Restam 1 min"},       {89, 1, "Restam 1 min"}, {59, 0, "Restam 1 min"}, {30, 0, "Restam 1 min"},
        {0.5, 0, "Expirando..."},       {-2, 0, "Expirando..."},  // past the end, the timer not yet run
    };
    for (const auto& r : readings15) {
        SCOPED_TRACE(r.left);
        // Only the time changes and the due timer is not run, which is why the manager is still
        // active even at -2.
        setSecondsLeft(end15, r.left);
        EXPECT_EQ(manager.remainingMinutes(), r.minutes);
        EXPECT_EQ(manager.statusDescription(), r.text);
        EXPECT_TRUE(manager.isActive());
    }

    // The clock now stands 2 s past the first end with that session still on, so this request
    // replaces it and counts its 120 minutes from here.
    manager.activate(120);
    const double end120 = clock->now() + 120 * 60;
    // From 3600 s up the text has hours and two-digit minutes: 3900 s is 65 minutes, shown as 1h
    // 05m. One second below the hour it returns to plain minutes.
    const Reading readings120[] = {
        {7199.999, 119, "Restam 1h 59m"},
        {3900, 65, "Restam 1h 05m"},
        {3600, 60, "Restam 1h 00m"},
        {3599, 59, "Restam 59 min"},
    };
    for (const auto& r : readings120) {
        SCOPED_TRACE(r.left);
        setSecondsLeft(end120, r.left);
        EXPECT_EQ(manager.remainingMinutes(), r.minutes);
        EXPECT_EQ(manager.statusDescription(), r.text);
    }
}

TEST_F(CaffeineManagerTest, TheTimerEndsKeepAwakeWithTheStopNotification) {
    CaffeineManager manager(services);
    manager.activate(15);
    // Stops at 899 of 900 seconds, so the next single second shows that the timer fires on time
    // and not early.
    dispatch->advance(15 * 60 - 1);
    EXPECT_TRUE(manager.isActive());
    dispatch->advance(1);
    EXPECT_FALSE(manager.isActive());
    EXPECT_EQ(manager.remainingMinutes(), 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{kOn, kOff}));
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(assertions->held.empty());
    // The first assertion has the id 1, and a single entry shows it was released once.
    EXPECT_EQ(assertions->released, (std::vector<std::uint32_t>{1}));
}

TEST_F(CaffeineManagerTest, SwitchingFrom30To60MinutesLeavesOneAssertionAndOneTimer) {
    CaffeineManager manager(services);
    manager.activate(30);
    // The second request comes at 60 s, so its hour ends at 3660 s. The first advance below
    // reaches 1860 s, past the old end at 1800 s, and leaves 1800 s, or 30 minutes; the second
    // reaches 3660 s.
    dispatch->advance(60);
    manager.activate(60);
    EXPECT_EQ(assertions->held.size(), 1u);
    EXPECT_EQ(assertions->released, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(dispatch->activeTimers(), 1u);
    EXPECT_EQ(titles(), (std::vector<std::string>{kOn, kOn}));

    dispatch->advance(30 * 60);  // where the first countdown would have ended
    EXPECT_TRUE(manager.isActive());
    EXPECT_EQ(manager.remainingMinutes(), 30);
    dispatch->advance(30 * 60);
    EXPECT_FALSE(manager.isActive());
    EXPECT_EQ(titles(), (std::vector<std::string>{kOn, kOn, kOff}));
}

TEST_F(CaffeineManagerTest, RefusedNotificationsChangeNothingElse) {
    center->grant = false;
    CaffeineManager manager(services);
    manager.activate(15);
    EXPECT_TRUE(manager.isActive());
    dispatch->advance(15 * 60);
    EXPECT_FALSE(manager.isActive());
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(center->added.empty());
    // The refusal is not remembered: the stop notification asks for authorization again.
    EXPECT_EQ(center->authorizationOptions.size(), 2u);
}

TEST_F(CaffeineManagerTest, AManagerThatGoesAwayReleasesSilentlyAndItsLateAnswersStillArrive) {
    // Holds back the authorization answers until answerAll, so one can arrive after the manager's
    // scope has closed.
    center->deferAnswers = true;
    {
        CaffeineManager manager(services);
        manager.activate(15);
        EXPECT_EQ(posts, 1);
    }
    EXPECT_TRUE(assertions->held.empty());
    // A minute beyond the 15 asked for. A timer that outlived the manager would fire here and post
    // once more.
    dispatch->advance(16 * 60);
    EXPECT_EQ(posts, 1);
    // The authorization answer comes after the manager is gone: it needs nothing of it.
    center->answerAll();
    // The start notification still gets through, and no stop title joins it, since the destructor
    // ends the session silently.
    EXPECT_EQ(titles(), (std::vector<std::string>{kOn}));
}

// The system answers later: keep-awake turns on with the answer, and an answer nobody waits for
// any more gives its assertion straight back, unseen.
TEST_F(CaffeineManagerTest, LateAssertionAnswersTurnOnOnlyTheLatestRequest) {
    // Stays set for the whole test. Each block answers its own requests, so none is left over for
    // the next block.
    assertions->deferAnswers = true;
    {
        SCOPED_TRACE("granted later");
        CaffeineManager manager(services);
        manager.activate(15);
        EXPECT_FALSE(manager.isActive());
        EXPECT_EQ(manager.statusDescription(), "Desativado");
        EXPECT_TRUE(titles().empty());
        // Counted from the request, 895 s would be left and the reading below would be 14 minutes
        // instead of 15.
        clock->set(clock->now() + 5);  // the answer takes a few seconds
        assertions->answerAll();
        EXPECT_TRUE(manager.isActive());
        EXPECT_EQ(manager.remainingMinutes(), 15);  // counted from the answer
        EXPECT_EQ(titles(), std::vector<std::string>{kOn});
        EXPECT_EQ(posts, 1);
        manager.deactivate(true);
    }
    {
        SCOPED_TRACE("turned off before the answer");
        center->added.clear();
        posts = 0;
        CaffeineManager manager(services);
        manager.activate(15);
        // Nothing was on yet, so this neither posts nor notifies; it only makes the pending
        // request stale. The assertion granted afterwards must be released without turning
        // keep-awake on.
        manager.deactivate();
        assertions->answerAll();
        EXPECT_FALSE(manager.isActive());
        EXPECT_TRUE(assertions->held.empty());
        EXPECT_TRUE(titles().empty());
        EXPECT_EQ(posts, 0);
        EXPECT_EQ(dispatch->activeTimers(), 0u);
    }
    {
        SCOPED_TRACE("30 then 60 minutes before either answer");
        center->added.clear();
        posts = 0;
        CaffeineManager manager(services);
        manager.activate(30);
        manager.activate(60);
        // Answers both requests. The one for 30 minutes has been superseded, so its assertion goes
        // back and only the 60-minute session shows a notification, posts and starts a timer.
        assertions->answerAll();
        EXPECT_TRUE(manager.isActive());
        EXPECT_EQ(manager.remainingMinutes(), 60);
        EXPECT_EQ(assertions->held.size(), 1u);
        EXPECT_EQ(dispatch->activeTimers(), 1u);
        ASSERT_EQ(center->added.size(), 1u);
        EXPECT_EQ(center->added[0].body, "Seu computador permanecerá acordado por 60 minutos.");
        EXPECT_EQ(posts, 1);
        manager.deactivate(true);
    }
    {
        SCOPED_TRACE("refused later");
        center->added.clear();
        posts = 0;
        CaffeineManager manager(services);
        manager.activate(15);
        // Set after the request was made: the refusal takes effect when the answer is given.
        assertions->refuse = true;
        assertions->answerAll();
        EXPECT_FALSE(manager.isActive());
        EXPECT_TRUE(titles().empty());
        EXPECT_EQ(posts, 0);
        assertions->refuse = false;
    }
    {
        SCOPED_TRACE("the manager gone before the answer");
        {
            // The inner scope destroys the manager while its request is still open, so the answer
            // must release the assertion without touching the manager.
            CaffeineManager manager(services);
            manager.activate(15);
        }
        center->added.clear();
        assertions->answerAll();
        EXPECT_TRUE(assertions->held.empty());
        EXPECT_TRUE(titles().empty());
    }
}

// Uses a default-made Services with none of the doubles wired in: a request must leave the manager
// off, and stopping and reading the status must still work.
TEST(CaffeineManagerWithoutServices, StaysOffAndQuietly) {
    CaffeineManager manager{platform::Services{}};
    manager.activate(15);
    EXPECT_FALSE(manager.isActive());
    manager.deactivate();
    EXPECT_EQ(manager.statusDescription(), "Desativado");
}

}  // namespace
