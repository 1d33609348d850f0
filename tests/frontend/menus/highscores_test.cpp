// The highscore lists: the server's replies as rows, the two lists they fill once each, the player's
// own row and its highlight, the clear flags Continue sets; the race's end that asks the server.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "frontend/options/menu_rows.h"
#include "frontend/results/highscores.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/button.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "tests/net/online/online_service_process.h"

namespace zr::test {
namespace {

// Feeds server replies in through OnMessage, where they wait as pending rows, then lets a
// zrMenuItemUpdateItems message move them into a list's row vector, whose cells and highlight are
// read back. TrackScores() and PlayerScore() are shared by the tests, so they are reset before and
// after each one. The last two tests send real requests to a running service, through a
// zrTrackScores of their own.
class HighscoresTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Reset();
    }
    void TearDown() override {
        Reset();
        // Rows that a build left in the vectors are the test's to release, which is done before
        // the base class takes the front end down.
        for (auto& [name, rows] : lists)
            for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
        FrontEndTest::TearDown();
    }
    // The shared scores outlive a single test, so a pending row or a clear flag left set would
    // carry into the next test's first build.
    static void Reset() {
        zrTrackScores& t = TrackScores();
        t.pendingTrack.clear();
        t.pendingLap.clear();
        t.clearTrack = t.clearLap = false;
        zrPlayerScore& p = PlayerScore();
        p.name.clear();
        p.car.clear();
        p.trackTime = p.lapTime = 0.0f;
    }
    // One reply message as the server sends it ("<TOKEN payload>" without the brackets).
    static void Reply(const std::string& text) { TrackScores().OnMessage(FromUtf8(text)); }
    // Sends the update message with the vector kept under the list's name, so a second call hands
    // back the rows of the first and shows whether they were kept or dropped. References returned
    // earlier stay valid, because std::map does not move its values when another list is added.
    MenuItemVector& Build(const char16_t* list, const char16_t* function = u"zrTrackScores") {
        MenuItemVector& rows = lists[ToUtf8(list)];
        MenuUpdateItemsPayload build;
        build.owner = Item(list);
        build.rows = &rows;
        SendMenuMessage(Fn(function), msg::zrMenuItemUpdateItems, build);
        return rows;
    }
    // Reads the cells in child order. The tests rely on 0 being the name, 1 the car, 2 the track
    // time and, in the player's list, 3 the lap time.
    static std::vector<WString> Texts(zrGameMenuItem* row) {
        std::vector<zrGameMenuItem*> children;
        row->GetChildren(children, false);
        std::vector<WString> out;
        for (zrGameMenuItem* c : children) out.push_back(RowText(c));
        return out;
    }
    // A row is highlighted when its first cell has its own selected colour; alpha is not compared.
    // A first child that is no zrButton counts as not highlighted, and a row without children
    // makes at(0) throw.
    static bool Highlighted(zrGameMenuItem* row) {
        std::vector<zrGameMenuItem*> children;
        row->GetChildren(children, false);
        auto* b = dynamic_cast<zrButton*>(children.at(0));
        return b && b->GetColourValue().r == b->GetSelectedColour().r && b->GetColourValue().g == b->GetSelectedColour().g &&
               b->GetColourValue().b == b->GetSelectedColour().b;
    }

    std::map<std::string, MenuItemVector> lists;
};

TEST_F(HighscoresTest, RepliesBecomeRowsOfTheirTable) {
    // The sizes are running totals, since nothing is cleared between replies. Only the first two
    // replies add a row, the second with its token in lower case. The last two have too few words:
    // $20 is a blank inside a name and does not separate words.
    struct Case {
        const char* reply;
        size_t track, lap;
    } cases[] = {
        {"TS_OK Player$202 Coupe 6500000", 1, 0},
        {"ls_ok Ann Swift 3000000", 1, 1},
        {"AS_OK", 1, 1},
        {"XX_OK Bob Swift 100", 1, 1},
        {"TS_OK nobody", 1, 1},
        {"TS_OK one$20blank", 1, 1},
    };
    for (const Case& c : cases) {
        Reply(c.reply);
        EXPECT_EQ(TrackScores().pendingTrack.size(), c.track) << c.reply;
        EXPECT_EQ(TrackScores().pendingLap.size(), c.lap) << c.reply;
    }
    // Times come in units of 1/100000 second: 6500000 / 100000 = 65.0 s, shown as 1:05.00. In
    // Player$202 the $20 is the blank and the final 2 belongs to the name.
    const HighscoreRow& row = TrackScores().pendingTrack.at(0);
    EXPECT_EQ(row.player, u"Player 2") << "a name may hold blanks";
    EXPECT_EQ(row.car, u"Coupe");
    EXPECT_FLOAT_EQ(row.time, 65.0f);
    EXPECT_EQ(row.timeText, u"1:05.00");
    // At most 100 rows wait in a table.
    for (int i = 0; i < 120; ++i) Reply("TS_OK Z Swift 100");
    EXPECT_EQ(TrackScores().pendingTrack.size(), kHighscorePendingLimit);
}

TEST_F(HighscoresTest, ListsTakeTheirRowsOnceAndHighlightOnlyTheExactOwnEntry) {
    // Name and car are in lower case here but not in the replies: the match ignores case, while
    // the time has to agree to the unit.
    PlayerScore().name = u"ann";
    PlayerScore().car = u"swift";
    PlayerScore().trackTime = 61.0f;
    PlayerScore().lapTime = 30.5f;
    Reply("TS_OK Ann Swift 6100000");
    // One unit more than the player's 61.0 s, so 61.00001 s. Both rows read 1:01.00, and only the
    // exact time tells them apart.
    Reply("TS_OK Ann Swift 6100001");
    Reply("LS_OK Ann Swift 3050000");
    MenuItemVector& track = Build(u"TrackTime");
    MenuItemVector& lap = Build(u"LapTime");
    ASSERT_EQ(track.size(), 2u);
    ASSERT_EQ(lap.size(), 1u);
    const std::vector<WString> first = Texts(track[0]);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], u"Ann");
    EXPECT_FALSE(first[1].empty()) << "the car's display name";
    EXPECT_EQ(first[2], u"1:01.00");
    EXPECT_EQ(Texts(track[1])[2], u"1:01.00") << "reply order";
    EXPECT_TRUE(Highlighted(track[0]));
    EXPECT_FALSE(Highlighted(track[1])) << "a time differing in its last digit";
    EXPECT_TRUE(Highlighted(lap[0]));
    EXPECT_GT(dynamic_cast<zrButton*>(track[1])->GetPos().y, dynamic_cast<zrButton*>(track[0])->GetPos().y);
    // Built again: nothing new.
    Build(u"TrackTime");
    Build(u"LapTime");
    EXPECT_EQ(track.size(), 2u);
    EXPECT_EQ(lap.size(), 1u);
    // A car the list does not hold still shows some car's name.
    Reply("TS_OK Bob NoSuchCar 7000000");
    Build(u"TrackTime");
    ASSERT_EQ(track.size(), 3u);
    EXPECT_FALSE(Texts(track[2])[1].empty());
    // Continue: the next build starts afresh.
    ClearHighscoreTables();
    Reply("TS_OK Cy Swift 8000000");
    // The reply came after the clear request but before this build, which drops the old rows and
    // still takes the pending one.
    Build(u"TrackTime");
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(Texts(track[0])[0], u"Cy");
    // The track and lap lists have separate clear flags, so the lap list is emptied by its own
    // build; no lap reply is waiting to refill it.
    EXPECT_TRUE(Build(u"LapTime").empty());
    // A race's own time is seldom a whole number of the server's units: the row it was sent as is
    // still the player's.
    ClearHighscoreTables();
    // 83.456789 s is about 8345678.9 units, and the match goes by the nearest whole unit: 8345679
    // is the player's row, while 8345678, the value with the fraction cut off, is not.
    PlayerScore().trackTime = 83.456789f;
    Reply("TS_OK ann swift 8345679");
    Reply("TS_OK ann swift 8345678");
    Build(u"TrackTime");
    ASSERT_EQ(track.size(), 2u);
    EXPECT_TRUE(Highlighted(track[0]));
    EXPECT_FALSE(Highlighted(track[1]));
}

TEST_F(HighscoresTest, ThePlayersRowIsTheListsSecond) {
    PlayerScore().name = u"Ann";
    PlayerScore().car = u"Swift";
    PlayerScore().trackTime = 65.0f;
    PlayerScore().lapTime = 9.5f;
    MenuItemVector& rows = Build(u"PlayerScore", u"zrPlayerScore");
    EXPECT_EQ(rows.size(), 1u) << "one row a build while fewer than two";
    Build(u"PlayerScore", u"zrPlayerScore");
    ASSERT_EQ(rows.size(), 2u);
    // Two builds are needed before the player's values can be read, as they sit in the second row.
    const std::vector<WString> texts = Texts(rows[1]);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], u"Ann");
    EXPECT_EQ(texts[2], u"1:05.00");
    EXPECT_EQ(texts[3], u"0:09.50");
    Build(u"PlayerScore", u"zrPlayerScore");
    EXPECT_EQ(rows.size(), 2u);
}

// Against the stand-in service: a submitted time comes back in the lists, best first; without a
// host nothing is sent.
TEST_F(HighscoresTest, TheServerKeepsASubmittedTimeAndListsItBestFirst) {
    EXPECT_FALSE(TrackScores().RequestScores(u"/Game_GetScores.php", u"GameID=100&Track=RaceDemo"));
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    service.Configure();
    const std::string out = service.Output();
    // The text searched for is 19 characters long, so the sum lands on the first digit of the
    // port, and atoi stops at the first character that is no digit.
    const int32_t port = std::atoi(out.c_str() + out.find("https on 127.0.0.1:") + 19);
    ConfigStore().Set(u"HighscoreHost", FormatString("localhost:%d", port));
    zrTrackScores scores;
    // Runs one request to its end or to the timeout. The old rows are cleared first, so the counts
    // checked afterwards come from this reply alone.
    auto exchange = [&](const char16_t* script, const std::string& body) {
        scores.pendingTrack.clear();
        scores.pendingLap.clear();
        EXPECT_TRUE(scores.RequestScores(script, FromUtf8(body)));
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
        while (scores.IsBusy() && std::chrono::steady_clock::now() < end) {
            scores.Wait(50);
            scores.Read();
        }
        // Takes in what arrived after the loop's last read, or the whole reply if the request had
        // already finished when the loop was first tested.
        scores.Read();
    };
    // Ann has 65.00 s and a lap of 31.00 s, Bob 64.00 s and 32.00 s, so the two tables must come
    // back in opposite orders. The reply to a submit already carries both lists.
    exchange(u"/Game_SubmitScore.php",
             "GameID=100&Track=RaceDemo&Name=Ann%20Lee&Car=Swift&TrackTime=6500000&LapTime=3100000");
    exchange(u"/Game_SubmitScore.php", "GameID=100&Track=RaceDemo&Name=Bob&Car=Swift&TrackTime=6400000&LapTime=3200000");
    ASSERT_EQ(scores.pendingTrack.size(), 2u) << service.Output();
    ASSERT_EQ(scores.pendingLap.size(), 2u);
    EXPECT_EQ(scores.pendingTrack[0].player, u"Bob") << "the best race first";
    EXPECT_EQ(scores.pendingTrack[1].player, u"Ann Lee");
    EXPECT_EQ(scores.pendingTrack[1].timeText, u"1:05.00");
    EXPECT_EQ(scores.pendingLap[0].player, u"Ann Lee") << "the best lap first";
    // Asked again (a race not finished): the same lists; another track's are empty.
    exchange(u"/Game_GetScores.php", "GameID=100&Track=RaceDemo");
    EXPECT_EQ(scores.pendingTrack.size(), 2u);
    exchange(u"/Game_GetScores.php", "GameID=100&Track=Sprint");
    EXPECT_TRUE(scores.pendingTrack.empty());
    ConfigStore().Remove(u"HighscoreHost");
    OnlineServiceProcess::Unconfigure();
}

// The stand-in keeps its highscores in its folder ("Scores.txt"): a restarted service lists what
// the last run was given. A damaged file stops the service with the file and line named, and is
// left as it was.
TEST_F(HighscoresTest, TheServerKeepsItsScoresAcrossRuns) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    service.Configure();
    zrTrackScores scores;
    auto exchange = [&](const char16_t* script, const std::string& body) {
        // The port is asked for again on each call, because the service is launched a second time
        // partway through the test.
        ConfigStore().Set(u"HighscoreHost", FormatString("localhost:%d", service.HttpPort()));
        scores.pendingTrack.clear();
        scores.pendingLap.clear();
        EXPECT_TRUE(scores.RequestScores(script, FromUtf8(body)));
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
        while (scores.IsBusy() && std::chrono::steady_clock::now() < end) {
            scores.Wait(50);
            scores.Read();
        }
        scores.Read();
    };
    exchange(u"/Game_SubmitScore.php",
             "GameID=100&Track=Race%20Demo&Name=Ann%20Lee&Car=Swift&TrackTime=6500000&LapTime=3100000");
    ASSERT_EQ(scores.pendingTrack.size(), 1u) << service.Output();
    EXPECT_EQ(service.Stop(), 0);
    const std::string saved = service.Dir().Read("Scores.txt");
    // A saved line holds track, name, car, track time and lap time with blanks between them, so a
    // blank inside the track or the name is written as %20.
    EXPECT_NE(saved.find("Race%20Demo Ann%20Lee Swift 6500000 3100000"), std::string::npos) << saved;

    // Nothing is submitted in this run, so the rows that come back can only stem from Scores.txt.
    ASSERT_TRUE(service.Launch()) << service.Error();
    exchange(u"/Game_GetScores.php", "GameID=100&Track=Race%20Demo");
    ASSERT_EQ(scores.pendingTrack.size(), 1u) << service.Output();
    EXPECT_EQ(scores.pendingTrack[0].player, u"Ann Lee");
    EXPECT_EQ(scores.pendingTrack[0].car, u"Swift");
    EXPECT_EQ(scores.pendingTrack[0].timeText, u"1:05.00");
    ASSERT_EQ(scores.pendingLap.size(), 1u);
    EXPECT_EQ(service.Stop(), 0);

    // A line needs five fields. The car may not hold a blank even as %20, though the track and the
    // name may, as the saved line above shows.
    const struct {
        const char* what;
        const char* line;
    } damaged[] = {
        {"a field short", "Demo Ann Swift 6500000\n"},
        {"a time that is no number", "Demo Ann Swift fast 3100000\n"},
        {"a time of 0", "Demo Ann Swift 0 3100000\n"},
        {"a blank in the car", "Demo Ann Sw%20ift 6500000 3100000\n"},
        {"a bad escape", "Demo Ann%zz Swift 6500000 3100000\n"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        // The comment line in front is counted too, which makes the damaged line number 2 in the
        // expected error.
        const std::string text = std::string("# kept\n") + d.line;
        service.Dir().Write("Scores.txt", text);
        EXPECT_FALSE(service.Launch());
        EXPECT_NE(service.Error().find("Scores.txt line 2"), std::string::npos) << service.Error();
        service.Stop();
        EXPECT_EQ(service.Dir().Read("Scores.txt"), text);
    }
    ConfigStore().Remove(u"HighscoreHost");
    OnlineServiceProcess::Unconfigure();
}

}  // namespace
}  // namespace zr::test
