// One ordered record of every call made on the scripted runtime's objects.
#pragma once

#include <string>
#include <vector>

namespace scripted {

struct Call {
    std::string target;     // the object's label, e.g. "writer#1", or "runtime" for a factory
    std::string operation;  // e.g. "WriteSample"
    std::vector<std::string> arguments;
    std::string result;  // the label of an object the call gave out, if any

    // "writer#1.WriteSample(0, 400000, 0, sample#2)", with " -> config#1" for a result.
    std::string text() const;
};

class CallLog {
public:
    Call& add(std::string target, std::string operation, std::vector<std::string> arguments);

    const std::vector<Call>& calls() const { return calls_; }
    Call& at(std::size_t index) { return calls_.at(index); }
    std::vector<std::string> texts() const;
    // The calls of one operation, e.g. "WriteSample", in order, as texts.
    std::vector<std::string> texts_of(const std::string& operation) const;
    std::size_t count_of(const std::string& operation) const;
    void clear() { calls_.clear(); }

private:
    std::vector<Call> calls_;
};

}  // namespace scripted
