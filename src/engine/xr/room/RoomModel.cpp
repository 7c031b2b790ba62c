/*
 * Turns the JSON description of a room into a RoomModel, or throws LoadError at the first thing in
 * it that breaks the format. Both Load overloads end in FromJson, which checks the root object and
 * hands each element of "anchors" to ReadAnchor; that calls a reader per field, and the numeric
 * ones rest on Numbers, Size and Number. A Where travels down these calls, so a failure deep
 * inside can still name the file, the anchor and the JSON path. Where::Fail does not return, so
 * code after a check may rely on the check having passed.
 */
#include "engine/xr/room/RoomModel.h"

#include "engine/base/SafeText.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/reflection/TypeInfo.h"
#include "engine/core/support/Errors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace Engine {

namespace {

using nlohmann::json;

// The context of one anchor in error messages: where it is and, once known, its id.
struct Where {
    // A reference, so a Where must not outlive the display name passed to FromJson.
    const std::string& file;
    // JSON path of the anchor itself, such as /anchors/3; Fail appends the field to it.
    std::string pointer;
    std::string anchor; // `anchor "id"` or `anchor 3`

    // With field "plane/width" in anchor "a" at index 3 the message starts `room.json: anchor "a"
    // /anchors/3/plane/width:`. An empty field means the anchor as a whole and adds no slash.
    [[noreturn]] void Fail(const std::string& field, const std::string& what) const {
        throw LoadError(fmt::format("{0}: {1} {2}{3}: {4}", file, anchor, pointer,
                                    field.empty() ? "" : "/" + field, what));
    }
};

// Numbers are quoted by value; for other types only the type is named, so a long string or a
// nested object does not end up in the message.
std::string Got(const json& v) {
    if (v.is_number())
        return fmt::format("got {0}", v.dump());
    return "got " + Detail::JsonTypeName(v);
}

// The range is tested on the double, before narrowing to float. The limit is inclusive: 1e6
// passes, and so does -1e6.
float Number(const json& v, const Where& w, const std::string& field) {
    if (!v.is_number())
        w.Fail(field, "expected a number, " + Got(v));
    double d = v.get<double>();
    if (!std::isfinite(d) || std::abs(d) > 1e6)
        w.Fail(field, "expected a finite number of metres, " + Got(v));
    return static_cast<float>(d);
}

// Below this a plane or box is no surface the physics can hold a ball on (a 1e-6 m table top lets the balls
// fall through), and no room scanner reports one.
constexpr double MinSizeMetres = 0.001;

// Number runs first because get<double>() throws nlohmann's own exception on a non-number. The
// minimum is compared as a double, so exactly 0.001 passes while 0.0009, 0 and negative sizes
// fail.
float Size(const json& v, const Where& w, const std::string& field) {
    float f = Number(v, w, field);
    if (!(v.get<double>() >= MinSizeMetres))
        w.Fail(field, fmt::format("expected a size of at least {0} m (1 mm), {1}", MinSizeMetres, Got(v)));
    return f;
}

// Reads an array of exactly N numbers. The index joins the field path, so a bad third value of
// "position" is reported at position/2. The error text knows only the two- and three-value forms.
template <size_t N> std::array<float, N> Numbers(const json& v, const Where& w, const std::string& field) {
    if (!v.is_array() || v.size() != N)
        w.Fail(field,
               fmt::format("expected [{0}] ({1} numbers), got {2}", N == 2 ? "x, y" : "x, y, z", N,
                           v.is_array() ? fmt::format("{0} values", v.size()) : Detail::JsonTypeName(v)));
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = Number(v[i], w, field + "/" + std::to_string(i));
    return out;
}

// Refuses keys outside the list, so a misspelt optional field such as "ofset" is an error instead
// of being silently ignored. `v` must be an object, since iterators over other JSON types have no
// key; callers check that first.
void OnlyKeys(const json& v, const Where& w, const std::string& field,
              std::initializer_list<const char*> keys) {
    for (auto it = v.begin(); it != v.end(); ++it)
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; })) {
            std::string list;
            for (const char* k : keys)
                list += (list.empty() ? "" : ", ") + std::string(k);
            w.Fail((field.empty() ? "" : field + "/") + it.key(),
                   fmt::format("unknown field (expected {0})", list));
        }
}

// The array length picks the form: three values are Euler degrees, four are a quaternion in x, y,
// z, w order.
Quaternion Rotation(const json& v, const Where& w) {
    if (v.is_array() && v.size() == 3) {
        auto e = Numbers<3>(v, w, "rotation");
        return Quaternion::Euler(e[0], e[1], e[2]);
    }
    if (v.is_array() && v.size() == 4) {
        float q[4];
        for (size_t i = 0; i < 4; ++i)
            q[i] = Number(v[i], w, "rotation/" + std::to_string(i));
        Quaternion r{q[0], q[1], q[2], q[3]};
        // Dot(r, r) is the squared length, so the limit 1e-6 refuses lengths below about 0.001,
        // which have no usable direction to normalize. A quaternion such as [0, 0, 0, 0.5] passes
        // and is scaled to length 1.
        if (Quaternion::Dot(r, r) < 1e-6f)
            w.Fail("rotation", "expected a quaternion of length 1, got one of length 0");
        return r.Normalized();
    }
    w.Fail("rotation", "expected Euler degrees [x, y, z] or a quaternion [x, y, z, w], " + Got(v));
}

// At least one label is required. Their order is kept and repeats are accepted.
std::vector<std::string> ReadLabels(const json& a, const Where& named) {
    auto labels = a.find("labels");
    if (labels == a.end() || !labels->is_array() || labels->empty())
        named.Fail("labels", "expected a list of one or more labels such as [\"TABLE\"]" +
                                 (labels == a.end() ? std::string(" (missing)") : ", " + Got(*labels)));
    std::vector<std::string> out;
    for (size_t i = 0; i < labels->size(); ++i) {
        const json& l = (*labels)[i];
        std::string field = "labels/" + std::to_string(i);
        if (!l.is_string())
            named.Fail(field, "expected a label string, " + Got(l));
        // The match is exact, including case: "table" is refused where "TABLE" is known.
        if (RoomModel::LabelIndex(l.get<std::string>()) < 0) {
            std::string known;
            for (auto& k : RoomModel::KnownLabels())
                known += (known.empty() ? "" : ", ") + k;
            named.Fail(field, fmt::format("unknown label \"{0}\" (known: {1})",
                                          SafeText::ForLog(l.get<std::string>()), known));
        }
        out.push_back(l.get<std::string>());
    }
    return out;
}

RoomAnchor::PlaneData ReadPlane(const json& plane, const Where& named) {
    if (!plane.is_object())
        named.Fail("plane", "expected {\"width\": W, \"height\": H}, " + Got(plane));
    OnlyKeys(plane, named, "plane", {"width", "height", "offset"});
    RoomAnchor::PlaneData d;
    // Both keys must be known to exist before the reads below, because operator[] on a const json
    // object is undefined for a missing key.
    for (const char* key : {"width", "height"})
        if (!plane.contains(key))
            named.Fail(std::string("plane/") + key, "missing: a plane needs a width and a height in metres");
    d.width = Size(plane["width"], named, "plane/width");
    d.height = Size(plane["height"], named, "plane/height");
    if (plane.contains("offset")) {
        auto o = Numbers<2>(plane["offset"], named, "plane/offset");
        d.offset = {o[0], o[1]};
    }
    return d;
}

// Works like ReadPlane, with depth as a third required size and an offset of three values instead
// of two.
RoomAnchor::VolumeData ReadVolume(const json& volume, const Where& named) {
    if (!volume.is_object())
        named.Fail("volume", "expected {\"width\": W, \"height\": H, \"depth\": D}, " + Got(volume));
    OnlyKeys(volume, named, "volume", {"width", "height", "depth", "offset"});
    RoomAnchor::VolumeData d;
    for (const char* key : {"width", "height", "depth"})
        if (!volume.contains(key))
            named.Fail(std::string("volume/") + key,
                       "missing: a volume needs a width, a height and a depth in metres");
    d.width = Size(volume["width"], named, "volume/width");
    d.height = Size(volume["height"], named, "volume/height");
    d.depth = Size(volume["depth"], named, "volume/depth");
    if (volume.contains("offset")) {
        auto o = Numbers<3>(volume["offset"], named, "volume/offset");
        d.offset = {o[0], o[1], o[2]};
    }
    return d;
}

// Id, labels and position are required. Rotation, plane and volume are optional and leave the
// RoomAnchor defaults when absent; an anchor may have both a plane and a volume, or neither.
RoomAnchor ReadAnchor(const json& a, const Where& w) {
    if (!a.is_object())
        w.Fail("", "expected an anchor object, " + Got(a));
    OnlyKeys(a, w, "", {"id", "labels", "position", "rotation", "plane", "volume"});
    RoomAnchor anchor;

    auto id = a.find("id");
    if (id == a.end())
        w.Fail("id", "missing: every anchor needs a unique \"id\" string");
    if (!id->is_string() || id->get<std::string>().empty())
        w.Fail("id", "expected a non-empty string, " + Got(*id));
    anchor.id = id->get<std::string>();
    // From here on errors name the anchor by its id; until the id is known they can only give its
    // index.
    Where named{w.file, w.pointer, fmt::format("anchor \"{0}\"", SafeText::ForLog(anchor.id))};
    anchor.labels = ReadLabels(a, named);

    auto pos = a.find("position");
    if (pos == a.end())
        named.Fail("position", "missing: give the anchor's world position [x, y, z] in metres");
    auto p = Numbers<3>(*pos, named, "position");
    anchor.position = {p[0], p[1], p[2]};
    if (auto rot = a.find("rotation"); rot != a.end())
        anchor.rotation = Rotation(*rot, named);
    if (auto plane = a.find("plane"); plane != a.end())
        anchor.plane = ReadPlane(*plane, named);
    if (auto volume = a.find("volume"); volume != a.end())
        anchor.volume = ReadVolume(*volume, named);
    return anchor;
}

} // namespace

// The order is part of the contract, as LabelIndex returns positions in this list: FLOOR is 0,
// TABLE 3, OTHER 13. Inserting a label anywhere but at the end shifts the indices after it.
const std::vector<std::string>& RoomModel::KnownLabels() {
    static const std::vector<std::string> labels{"FLOOR",      "CEILING",      "WALL_FACE", "TABLE", "COUCH",
                                                 "DOOR_FRAME", "WINDOW_FRAME", "STORAGE",   "BED",   "SCREEN",
                                                 "LAMP",       "PLANT",        "WALL_ART",  "OTHER"};
    return labels;
}

// Returns -1 for an unknown label, so test the result before using it as an index.
int RoomModel::LabelIndex(std::string_view label) {
    const auto& labels = KnownLabels();
    auto it = std::find(labels.begin(), labels.end(), label);
    return it == labels.end() ? -1 : static_cast<int>(it - labels.begin());
}

RoomModel RoomModel::Load(const std::filesystem::path& file) {
    return Load(file, file.string());
}

RoomModel RoomModel::Load(const std::filesystem::path& file, const std::string& displayName) {
    // The loaders' common reader: regular files only, AssetDatabase::MaxFileBytes at most.
    return FromJson(AssetDatabase::ReadJsonFile(file, displayName), displayName);
}

// The room is returned only once every anchor has passed, so a caller never gets a partly read
// one. An empty anchor list is accepted and gives a room without anchors.
RoomModel RoomModel::FromJson(const nlohmann::json& root, const std::string& displayName) {
    if (!root.is_object())
        throw LoadError(fmt::format("{0}: /: expected a room object {{\"anchors\": [...]}}, {1}", displayName,
                                    Got(root)));
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "anchors" && it.key() != "name")
            throw LoadError(
                fmt::format("{0}: /{1}: unknown field (expected \"anchors\" and an optional \"name\")",
                            displayName, SafeText::ForLog(it.key())));
    if (auto name = root.find("name"); name != root.end() && !name->is_string())
        throw LoadError(fmt::format("{0}: /name: expected the room's name as a string, {1}", displayName,
                                    Got(*name)));
    auto anchors = root.find("anchors");
    if (anchors == root.end() || !anchors->is_array())
        throw LoadError(fmt::format("{0}: /anchors: expected a list of anchors, {1}", displayName,
                                    anchors == root.end() ? std::string("missing") : Got(*anchors)));
    RoomModel room;
    std::set<std::string> ids;
    for (size_t i = 0; i < anchors->size(); ++i) {
        Where w{displayName, "/anchors/" + std::to_string(i), "anchor " + std::to_string(i)};
        RoomAnchor a = ReadAnchor((*anchors)[i], w);
        // insert reports false when the id is already in the set, so the later of two equal ids is
        // the one blamed. The set keeps its own copy, which leaves the anchor free to be moved
        // below.
        if (!ids.insert(a.id).second)
            throw LoadError(
                fmt::format("{0}: anchor \"{1}\" /anchors/{2}/id: the id is used by an earlier anchor; "
                            "ids must be unique",
                            displayName, SafeText::ForLog(a.id), i));
        room.anchors.push_back(std::move(a));
    }
    return room;
}

} // namespace Engine
