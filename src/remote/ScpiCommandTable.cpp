/*
 * Builds the list of entries that received commands are matched against. parsePattern splits a
 * header pattern into nodes, entry() adds the flags, and add, addAsync and setting put the
 * handlers with them and append the result to the list handed to the constructor, so the order of
 * registration is the order of trial. matchNodes compares a received header with such a pattern
 * and gathers the numeric suffixes that handlers later read through Call::suffix.
 */
#include "remote/ScpiCommandTable.h"

namespace tavilon::scpi {

namespace {

std::vector<PatternNode> parsePattern(const char* text, bool& common)
{
    QByteArray pattern(text);
    common = pattern.startsWith('*');
    std::vector<PatternNode> nodes;
    if (common) {
        nodes.push_back({pattern.mid(1), false, false});
        return nodes;
    }
    // "SYSTem:ERRor[:NEXT]": brackets mark an optional node.
    bool optional = false;
    QByteArray node;
    const auto flush = [&] {
        if (node.isEmpty())
            return;
        PatternNode p;
        p.suffix = node.endsWith('#');
        p.mnemonic = p.suffix ? node.left(node.size() - 1) : node;
        p.optional = optional;
        nodes.push_back(p);
        node.clear();
    };
    // For SYSTem:ERRor[:NEXT] the '[' closes ERRor while optional is still false; the ':' after it
    // finds an empty node and adds nothing, and ']' closes NEXT before optional is cleared.
    for (char c : pattern) {
        if (c == ':') {
            flush();
        } else if (c == '[') {
            flush();
            optional = true;
        } else if (c == ']') {
            flush();
            optional = false;
        } else {
            node += c;
        }
    }
    flush();
    return nodes;
}

} // namespace

bool matchNodes(const std::vector<Node>& sent, std::size_t i, const std::vector<PatternNode>& pattern, std::size_t j,
                std::vector<int>& suffixes)
{
    if (j == pattern.size())
        return i == sent.size();
    const PatternNode& p = pattern[j];
    if (i < sent.size() && matchesMnemonic(sent[i].mnemonic, p.mnemonic.constData())
        && (p.suffix || !sent[i].suffix)) {
        // A failed attempt may have added suffixes further down, so the list is cut back to this
        // length before the node is tried as left out.
        const std::size_t mark = suffixes.size();
        if (p.suffix)
            suffixes.push_back(sent[i].suffix.value_or(1));
        if (matchNodes(sent, i + 1, pattern, j + 1, suffixes))
            return true;
        suffixes.resize(mark);
    }
    // SYST:ERR against SYSTem:ERRor[:NEXT] runs out of sent nodes at NEXT; skipping that node
    // reaches the end of both lists, which is a match.
    return p.optional && matchNodes(sent, i, pattern, j + 1, suffixes);
}

Session::Entry CommandTable::entry(const char* pattern, bool changes, int parameters)
{
    Session::Entry e;
    e.nodes = parsePattern(pattern, e.common);
    e.changes = changes;
    e.setParameters = parameters & handlers::kSetParameters;
    e.queryParameters = parameters & handlers::kQueryParameters;
    return e;
}

void CommandTable::add(const char* pattern, bool changes, Sync set, Sync query, int parameters)
{
    Session::Entry e = entry(pattern, changes, parameters);
    e.set = std::move(set);
    e.query = std::move(query);
    m_entries.push_back(std::move(e));
}

void CommandTable::addAsync(const char* pattern, bool changes, Async set, Async query, int parameters)
{
    Session::Entry e = entry(pattern, changes, parameters);
    e.setAsync = std::move(set);
    e.queryAsync = std::move(query);
    m_entries.push_back(std::move(e));
}

void CommandTable::setting(const char* pattern, std::function<Reply(const Parameter&, const Call&)> apply, Sync read)
{
    add(pattern, true,
        [apply = std::move(apply)](const Call& c) {
            // The count comes first because front() on an empty list is undefined.
            if (auto e = handlers::parameterCount(c, 1, 1))
                return Reply{e, std::nullopt};
            return apply(c.params().front(), c);
        },
        std::move(read), handlers::kSetParameters);
}

} // namespace tavilon::scpi
