/*
 * Checks the fixed tables of balls and pockets: that each entry sits at the index of its enum
 * value, that selected names and colours are right, and that a bad index raises an error. The last
 * test registers the enums and looks up their identifiers. The tables are static, so no runtime or
 * fixture is needed.
 */
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "pockets/BallDefinition.h"
#include "pockets/PocketDefinition.h"
#include "pockets/PocketTypes.h"

#include <gtest/gtest.h>

#include <string>

using namespace Lumora;
using Engine::Color;

namespace {

// Each channel is compared exactly and on its own, so a failure shows which one differs.
void ExpectSameChannels(Color a, Color b) {
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
}

} // namespace

TEST(Catalogue, EveryEntrySitsAtItsOwnIndex) {
    int i = 0;
    for (const BallDefinition& ball : BallDefinition::BallDefinitions) {
        EXPECT_EQ(static_cast<int>(ball.Enum()), i);
        EXPECT_EQ(ball.Name(), ToString(ball.Enum())) << "names are spelled like the identifiers";
        // Indices 9 to 15 are the striped balls; 0 to 8 are not striped.
        EXPECT_EQ(ball.IsStriped(), i >= 9) << ball.Name();
        ++i;
    }
    // The loop alone would also pass on a table that is too short, so the count is checked as
    // well.
    EXPECT_EQ(i, 16);
    i = 0;
    for (const PocketDefinition& pocket : PocketDefinition::PocketDefinitions)
        EXPECT_EQ(static_cast<int>(pocket.Enum()), i++);
    EXPECT_EQ(PocketDefinition::PocketDefinitions.Length(), 6u);
}

TEST(Catalogue, SpotChecks) {
    const auto& balls = BallDefinition::BallDefinitions;
    const BallDefinition black = balls[BallEnum::Black];
    EXPECT_EQ(black.Enum(), BallEnum::Black);
    EXPECT_FALSE(black.IsStriped());
    ExpectSameChannels(black.Color(), Color(0, 0, 0, 1));

    const BallDefinition cue = balls[BallEnum::White];
    EXPECT_EQ(cue.Name(), "White");
    EXPECT_FALSE(cue.IsStriped());
    ExpectSameChannels(cue.Color(), Color(1, 1, 1, 1));

    ExpectSameChannels(balls[BallEnum::SolidYellow].Color(), Color(1, 0.92156863f, 0.015686275f, 1));
    // A striped ball has the same colour as its solid partner; only IsStriped tells the two apart.
    ExpectSameChannels(balls[BallEnum::StripedYellow].Color(), balls[BallEnum::SolidYellow].Color());
    ExpectSameChannels(balls[BallEnum::StripedMaroon].Color(), Color(1, 0.45f, 0.55f, 1));
    EXPECT_EQ(balls[BallEnum::SolidRed].Name(), "SolidRed");

    const auto& pockets = PocketDefinition::PocketDefinitions;
    // The display name has a hyphen while the identifier from ToString has none, so one cannot
    // stand in for the other.
    EXPECT_EQ(pockets[PocketEnum::SouthWest].Name(), "South-West");
    EXPECT_EQ(pockets[PocketEnum::West].Name(), "West");
    EXPECT_EQ(pockets[PocketEnum::SouthEast].Name(), "South-East");
    EXPECT_EQ(ToString(PocketEnum::SouthWest), "SouthWest") << "the identifier has no hyphen";
}

TEST(Catalogue, IndexingOutsideTheTablesIsAnError) {
    const auto& balls = BallDefinition::BallDefinitions;
    const auto& pockets = PocketDefinition::PocketDefinitions;
    EXPECT_THROW(balls[static_cast<BallEnum>(16)], Engine::IndexOutOfRangeError);
    // A negative value must be refused as well, which a check of the upper end alone would miss.
    EXPECT_THROW(balls[static_cast<BallEnum>(-1)], Engine::IndexOutOfRangeError);
    EXPECT_THROW(pockets[static_cast<PocketEnum>(6)], Engine::IndexOutOfRangeError);
    try {
        pockets[static_cast<PocketEnum>(-3)];
        // Reached only if the lookup does not throw. FAIL records the failure and returns, so the
        // handler below never sees it.
        FAIL();
    } catch (const Engine::IndexOutOfRangeError& e) {
        // The message gives the raw value and the valid range, which for six entries is 0..5.
        EXPECT_STREQ(e.what(), "PocketDefinitions has no entry -3; valid indices are 0..5");
    }
    // Unlike indexing, ToString accepts an unknown value and returns its number as text.
    EXPECT_EQ(ToString(static_cast<BallEnum>(42)), "42");
}

TEST(Catalogue, EnumerationsAreKnownToSceneFilesByIdentifier) {
    RegisterPocketTypes();
    // The second call is deliberate: registering twice must do no harm.
    RegisterPocketTypes();
    EXPECT_EQ(Engine::EnumName(PocketEnum::NorthEast), "NorthEast");
    EXPECT_EQ(Engine::EnumName(BallEnum::StripedGreen), "StripedGreen");
    // Registering the pocket types is enough to make this physics type known; the test makes no
    // separate call for it.
    EXPECT_NE(Engine::TypeRegistry::Find("Engine.SphereCollider"), nullptr);
}
