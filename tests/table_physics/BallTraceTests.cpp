/*
 * Checks which object names count as balls, that a trace written during a run matches the physics
 * bodies, and that an unwritable file is refused. The main test lets the service write into a
 * string stream, parses the text back into rows and compares them with the live bodies, so it
 * depends on the column order and on floats surviving the trip through text unchanged.
 */
#include "PoolTableFixture.h"

#include "engine/core/support/Errors.h"
#include "table_physics/BallTrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

using namespace TablePhysicsTest;

// "Cue" or two digits must follow "Ball", and a "(Clone)" suffix is accepted; "Ball1" fails for
// its single digit.
TEST(BallTraceNames, TheBallConventionDecidesWhatIsTraced) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Ball01", true},         {"Ball15", true},        {"BallCue", true},
        {"BallCue(Clone)", true}, {"Ball03(Clone)", true}, {"Ball1", false},
        {"BallXY", false},        {"Cushion", false},      {"", false},
    };
    for (const auto& [name, traced] : cases)
        EXPECT_EQ(BallTrace::IsBallName(name), traced) << name;
}

namespace {

class BallTraceTest : public PoolTableFixture {
protected:
    struct Row {
        int step;
        double time;
        std::string ball;
        // Position x, y, z, then velocity x, y, z.
        float values[6];
    };
    // Splits the text into its first line, returned through `header`, and one Row per further
    // line. A step or time that is not a number throws from stoi or stod and so fails the test.
    std::vector<Row> Rows(const std::string& text, std::string& header) const {
        std::istringstream in(text);
        std::getline(in, header);
        std::vector<Row> rows;
        for (std::string line; std::getline(in, line);) {
            Row r{};
            std::istringstream fields(line);
            std::string cell;
            std::getline(fields, cell, ',');
            r.step = std::stoi(cell);
            std::getline(fields, cell, ',');
            r.time = std::stod(cell);
            std::getline(fields, r.ball, ',');
            for (float& v : r.values) {
                std::getline(fields, cell, ',');
                // Parsed straight to float, with no detour through double that could round twice.
                v = std::strtof(cell.c_str(), nullptr);
            }
            rows.push_back(r);
        }
        return rows;
    }
};

} // namespace

// Frames of 1/60 s: physics steps every 0.02 s of game time, some frames with none, and a row per ball per
// step, with the values of the bodies bit for bit.
TEST_F(BallTraceTest, EveryBallIsWrittenAfterEveryPhysicsStepWithItsExactState) {
    auto stream = std::make_unique<std::ostringstream>();
    // Taken before the move, which leaves `stream` empty.
    std::ostringstream* text = stream.get();
    auto& trace = runtime.AddService(std::make_unique<BallTrace>(std::move(stream)));
    balls[0]->SetVelocity({0.3f, 0, 1.2f});
    RunFor(0.1, 1.0 / 60);
    const int stepCount = static_cast<int>(trace.steps());
    ASSERT_GE(stepCount, 4);

    std::string header;
    const std::vector<Row> rows = Rows(text->str(), header);
    EXPECT_EQ(header, BallTrace::Header);
    ASSERT_EQ(rows.size(), static_cast<size_t>(stepCount) * balls.size());
    for (int step = 1; step <= stepCount; ++step) {
        // A set, so a ball written twice in one step leaves fewer names than balls.
        std::set<std::string> names;
        for (size_t i = 0; i < balls.size(); ++i) {
            // Rows come in blocks of one per ball: with 16 balls, step 3 starts at row 32.
            const Row& r = rows[(step - 1) * balls.size() + i];
            EXPECT_EQ(r.step, step);
            // Each step's time is the game time at its end.
            EXPECT_NEAR(r.time, runtime.time().fixedTime - 0.02 * (stepCount - step), 1e-6);
            names.insert(r.ball);
        }
        EXPECT_EQ(names.size(), balls.size()) << "step " << step;
    }
    bool cueBallSeen = false;
    // Only the last step can be compared, as the bodies hold just their current state. "Ball03"
    // gives index 3 through stoi("03"), the cue ball index 0.
    for (size_t i = 0; i < balls.size(); ++i) {
        const Row& r = rows[(stepCount - 1) * balls.size() + i];
        const Engine::Rigidbody* ball = Body(r.ball == "BallCue" ? 0 : std::stoi(r.ball.substr(4)));
        ASSERT_NE(ball, nullptr) << r.ball;
        const Engine::Vector3 p = ball->position(), v = ball->velocity();
        const float expected[6] = {p.x, p.y, p.z, v.x, v.y, v.z};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(r.values[k], expected[k]) << r.ball << " column " << k;
        if (r.ball == "BallCue") {
            cueBallSeen = true;
            EXPECT_GT(r.values[3], 0.1f) << "the cue ball's roll shows";
        }
    }
    EXPECT_TRUE(cueBallSeen);
}

TEST(BallTraceFile, AnUnwritablePathIsRefusedWithItsName) {
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    try {
        BallTrace::Install(runtime, "/nonexistent-folder/trace.csv");
        FAIL() << "installed";
    } catch (const Engine::ArgumentError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("/nonexistent-folder/trace.csv"));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("writable"));
    }
    // The failed install must leave no service behind.
    EXPECT_EQ(runtime.FindService<BallTrace>(), nullptr);
}
