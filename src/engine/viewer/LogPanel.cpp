/*
 * Collects log entries in a bounded queue and draws those that pass the level and text filters.
 * Write may run on another thread while Draw is reading, so both hold _mutex around _lines; the
 * filter settings are used by Draw alone.
 */
#include "engine/viewer/LogPanel.h"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace Engine {

LogPanel::LogPanel() {
    Log::AddSink(this);
}

LogPanel::~LogPanel() {
    // Runs before the members are destroyed, while the queue and its mutex still exist.
    Log::RemoveSink(this);
}

void LogPanel::Write(const LogEntry& entry) {
    std::lock_guard lock(_mutex);
    _lines.push_back(entry);
    if (_lines.size() > MaxLines)
        _lines.pop_front();
}

void LogPanel::Draw(Viewer&, Runtime&) {
    static const char* const Levels[] = {"info", "warning", "error"};
    ImGui::SetNextItemWidth(110);
    ImGui::Combo("##level", &_minimumLevel, Levels, 3);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-170);
    ImGui::InputTextWithHint("##filter", "filter", &_filter);
    ImGui::SameLine();
    ImGui::Checkbox("Follow", &_follow);
    ImGui::SameLine();
    const bool clear = ImGui::Button("Clear");
    ImGui::BeginChild("lines", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    {
        // The mutex is not recursive: nothing in this block may lead back to Write on the same
        // thread.
        std::lock_guard lock(_mutex);
        if (clear)
            _lines.clear();
        for (const LogEntry& line : _lines) {
            // Compares the combo's index with the level's number, so Levels must stay in the order
            // of LogLevel.
            if (static_cast<int>(line.level) < _minimumLevel)
                continue;
            if (!_filter.empty() && line.message.find(_filter) == std::string::npos)
                continue;
            const ImVec4 colour = line.level == LogLevel::Error     ? ImVec4(1, 0.45f, 0.4f, 1)
                                  : line.level == LogLevel::Warning ? ImVec4(1, 0.85f, 0.4f, 1)
                                                                    : ImVec4(0.85f, 0.85f, 0.85f, 1);
            ImGui::PushStyleColor(ImGuiCol_Text, colour);
            ImGui::TextUnformatted(line.message.c_str());
            ImGui::PopStyleColor();
        }
    }
    // Asked after the last line, so the view is scrolled to the bottom.
    if (_follow)
        ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

} // namespace Engine
