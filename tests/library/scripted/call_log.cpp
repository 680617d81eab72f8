/*
 * Keeps the scripted runtime's calls in the order they were added and renders them as text for
 * comparison. Filtering by operation matches the exact name, on any target.
 */
#include "call_log.h"

#include <algorithm>

namespace scripted {

std::string Call::text() const {
    std::string text = target + "." + operation + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        text += (i == 0 ? "" : ", ") + arguments[i];
    }
    text += ")";
    if (!result.empty()) {
        text += " -> " + result;
    }
    return text;
}

// The result starts empty, so text() shows no arrow until the caller fills it in through the
// returned reference. That reference points into a vector: the next add() or clear() may
// invalidate it.
Call& CallLog::add(std::string target, std::string operation, std::vector<std::string> arguments) {
    return calls_.emplace_back(Call{std::move(target), std::move(operation), std::move(arguments), {}});
}

std::vector<std::string> CallLog::texts() const {
    std::vector<std::string> texts;
    for (const Call& call : calls_) {
        texts.push_back(call.text());
    }
    return texts;
}

std::vector<std::string> CallLog::texts_of(const std::string& operation) const {
    std::vector<std::string> texts;
    for (const Call& call : calls_) {
        if (call.operation == operation) {
            texts.push_back(call.text());
        }
    }
    return texts;
}

std::size_t CallLog::count_of(const std::string& operation) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& call) { return call.operation == operation; }));
}

}  // namespace scripted
