#include "topic_filter.h"

#include <vector>

namespace pahodouble {
namespace {

// Levels between '/' separators, empty ones included ("a//b" has three).
std::vector<std::string_view> Levels(std::string_view text) {
    std::vector<std::string_view> levels;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find('/', from);
        levels.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos) return levels;
        from = end + 1;
    }
}

}  // namespace

bool TopicMatchesFilter(std::string_view topic, std::string_view filter) {
    // Topics starting with '$' are the server's own; wildcards at the first level skip them.
    if (!topic.empty() && topic[0] == '$' && !filter.empty() &&
        (filter[0] == '+' || filter[0] == '#')) {
        return false;
    }
    const std::vector<std::string_view> topicLevels = Levels(topic);
    const std::vector<std::string_view> filterLevels = Levels(filter);
    for (std::size_t i = 0; i < filterLevels.size(); ++i) {
        if (filterLevels[i] == "#") return true;  // the rest, the parent level included
        if (i >= topicLevels.size()) return false;
        if (filterLevels[i] != "+" && filterLevels[i] != topicLevels[i]) return false;
    }
    return topicLevels.size() == filterLevels.size();
}

}  // namespace pahodouble
