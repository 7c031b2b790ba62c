#include "TestBehaviours.h"

#include "engine/core/support/Errors.h"

#include <gmock/gmock.h>

using namespace Engine;
using namespace CoreTest;
using Json = nlohmann::json;

namespace {

class Limited : public Behaviour {
public:
    float mass = 1;
    float step = 0.02f;
    double length = 1;
    int count = 1;
    static void Describe(TypeBuilder<Limited>& t) {
        t.Name("CoreTest.Limited");
        t.Field("mass", &Limited::mass, AtLeast(1e-6));
        t.Field("step", &Limited::step, Range(0.0001, 0.1));
        t.Field("length", &Limited::length, AtLeast(1e-6));
        t.Field("count", &Limited::count, Range(0, 100));
    }
};

class FieldLimitTest : public CoreFixture {
protected:
    FieldLimitTest() { TypeRegistry::Register<Limited>(); }
    // The load error, or "" when the value is taken.
    std::string Load(const char* field, const Json& value) {
        Json fields = {{field, value}};
        try {
            LoadScene({{"objects", {{{"name", "L"}, {"components", {{{"type", "CoreTest.Limited"}, {"fields", fields}}}}}}}});
        } catch (const LoadError& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace

// A limit is what the field's own type can hold: a float field's documented minimum read from a file is the
// float nearest it, which lies below the double the limit is written as, and used to be refused with a
// message that contradicted itself ("expected a value in 1e-06.. for 'mass', got 1e-06").
TEST_F(FieldLimitTest, TheDocumentedLimitsAreTakenAndValuesBeyondThemRefused) {
    const struct {
        const char* field;
        Json value;
        const char* error; // empty when taken
    } cases[] = {
        {"mass", 1e-6, ""},
        {"mass", 0.9e-6, "expected a value in 1e-06.. for 'mass', got 9e-07"},
        {"step", 0.0001, ""},
        {"step", 0.1, ""},
        {"step", 0.00009, "expected a value in 0.0001..0.1 for 'step', got 9e-05"},
        {"step", 0.11, "expected a value in 0.0001..0.1 for 'step', got 0.11"},
        {"length", 1e-6, ""},
        {"length", 0.999999e-6, "expected a value in 1e-06.. for 'length'"},
        {"count", 0, ""},
        {"count", 100, ""},
        {"count", 101, "expected a value in 0..100 for 'count', got 101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value.dump());
        const std::string error = Load(c.field, c.value);
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_THAT(error, ::testing::HasSubstr(c.error));
    }
}
