#pragma once

// The command table's parts shared by the files of the session's commands:
// the entries, the builder that adds them and the small helpers the
// handlers answer with. Only the session's own files include this.

#include "remote/ScpiSession.h"

#include <QByteArray>
#include <QCoroTask>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace tavilon::scpi {

struct Session::Reply {
    std::optional<Error> error;
    std::optional<QByteArray> answer;
};

struct Session::Call {
    const Unit& unit;
    std::vector<int> suffixes; // the numeric suffix of each '#' node
    int suffix(std::size_t k = 0) const { return k < suffixes.size() ? suffixes[k] : 1; }
    const std::vector<Parameter>& params() const { return unit.parameters; }
};

// One node of a header pattern such as "CHANnel#:SCALe".
struct PatternNode {
    QByteArray mnemonic; // mixed case, without '#'
    bool suffix = false;
    bool optional = false;
};

struct Session::Entry {
    std::vector<PatternNode> nodes;
    bool common = false;
    bool changes = false; // the command changes the panel
    bool setParameters = false;   // the command form takes parameters (its handler counts them)
    bool queryParameters = false; // the query form takes parameters (its handler counts them)
    std::function<Reply(const Call&)> set;
    std::function<Reply(const Call&)> query;
    std::function<QCoro::Task<Reply>(const Call&)> setAsync;
    std::function<QCoro::Task<Reply>(const Call&)> queryAsync;
};

// Whether the nodes sent, from i on, match the pattern from j on; collects
// the numeric suffixes of the '#' nodes.
bool matchNodes(const std::vector<Node>& sent, std::size_t i, const std::vector<PatternNode>& pattern, std::size_t j,
                std::vector<int>& suffixes);

namespace handlers {

using Reply = Session::Reply;
using Call = Session::Call;

// Which forms of a command take parameters (`parameters` of the builder).
constexpr int kSetParameters = 1;
constexpr int kQueryParameters = 2;

inline Reply fail(int code, const QString& detail = {})
{
    return Reply{Error{code, detail}, std::nullopt};
}
inline Reply ok()
{
    return {};
}
inline Reply value(const QByteArray& text)
{
    return Reply{std::nullopt, text};
}
inline Reply fromDone(const Done& done)
{
    return done ? Reply{Error{done->code, done->text}, std::nullopt} : Reply{};
}

// The count of parameters a unit must have.
inline std::optional<Error> parameterCount(const Call& c, std::size_t min, std::size_t max)
{
    if (c.params().size() < min)
        return Error{kMissingParameter, {}};
    if (c.params().size() > max)
        return Error{kParameterNotAllowed, {}};
    return std::nullopt;
}

inline bool isWord(const Parameter& p, const char* pattern)
{
    return p.kind == Parameter::Kind::Mnemonic && matchesMnemonic(p.text, pattern);
}

// ON|OFF|1|0 (a number other than 0 is ON).
inline std::optional<bool> boolean(const Parameter& p)
{
    if (isWord(p, "ON"))
        return true;
    if (isWord(p, "OFF"))
        return false;
    if (p.kind == Parameter::Kind::Number && p.suffix.isEmpty())
        return std::lround(p.value) != 0;
    return std::nullopt;
}

inline QByteArray onOff(bool on)
{
    return on ? "1" : "0";
}

} // namespace handlers

// Adds the entries of the command table, in the order they are tried.
class CommandTable {
public:
    using Reply = Session::Reply;
    using Call = Session::Call;
    using Sync = std::function<Reply(const Call&)>;
    using Async = std::function<QCoro::Task<Reply>(const Call&)>;

    explicit CommandTable(std::vector<Session::Entry>& entries) : m_entries(entries) {}

    // `parameters`: kSetParameters and/or kQueryParameters.
    void add(const char* pattern, bool changes, Sync set, Sync query, int parameters = 0);
    void addAsync(const char* pattern, bool changes, Async set, Async query, int parameters = 0);
    // A setting with one parameter: `apply` takes it, `read` answers the query.
    void setting(const char* pattern, std::function<Reply(const Parameter&, const Call&)> apply, Sync read);

private:
    static Session::Entry entry(const char* pattern, bool changes, int parameters);
    std::vector<Session::Entry>& m_entries;
};

} // namespace tavilon::scpi
