/*
 * Runs one client's messages against the scope. The constructor fills the command table; execute()
 * parses a line and passes its units in turn to dispatch(), which finds the first entry whose
 * header fits, checks the form and calls its handler. Errors go through record() into the queue,
 * the event status register and the list for the current line, while answers are collected into
 * one response sent at the end.
 */
#include "remote/ScpiSession.h"

#include "remote/ScpiCommandTable.h"

namespace tavilon::scpi {

// ------------------------------------------------------------ error queue

void ErrorQueue::push(const Error& e)
{
    // The seventeenth unread error overwrites the sixteenth, and further ones only rewrite that
    // same entry until pop() makes room.
    if (m_entries.size() < kCapacity) {
        m_entries.push_back(e);
        return;
    }
    // Full: the newest entry says that errors were lost.
    m_entries.back() = Error{kQueueOverflow, {}};
}

Error ErrorQueue::pop()
{
    if (m_entries.empty())
        return Error{kNoError, {}};
    Error e = m_entries.front();
    m_entries.pop_front();
    return e;
}

// ------------------------------------------------------------ the session

using namespace handlers;

Session::Session(ScopeFacade& scope, QString programVersion) : m_scope(scope), m_version(std::move(programVersion))
{
    // The order is the order the headers are tried in.
    CommandTable table(m_table);
    addCommonCommands(table);
    addAcquisitionCommands(table);
    addChannelCommands(table);
    addTimebaseCommands(table);
    addTriggerCommands(table);
    addDataCommands(table);
    addMeasurementCommands(table);
    addTraceCommands(table);
    addGeneratorCommands(table);
    addSystemCommands(table);

    m_statsKey = statisticsKey();
    m_scope.recordArrived = [this] { takeRecordIntoStatistics(); };
}

Session::~Session()
{
    // The callback set in the constructor captures this session and must not outlive it.
    m_scope.recordArrived = nullptr;
}

QByteArray Session::identity() const
{
    const QString serial = m_scope.serialNumber().isEmpty() ? QStringLiteral("0") : m_scope.serialNumber();
    QString firmware = m_scope.firmwareText();
    firmware = firmware.isEmpty() ? m_version : firmware + QLatin1Char('/') + m_version;
    QString text = QStringLiteral("Tavilon,Tavilon II,%1,%2").arg(serial, firmware);
    // The fields are separated by commas; none may hold one.
    return text.toUtf8();
}

void Session::record(const Error& e)
{
    m_errors.push(e);
    // The status bit is set apart from the queue, so an error that found the queue full still
    // shows here: -222 sets 0x10, -363 sets 0x08.
    if (e.code <= -100 && e.code > -200)
        m_esr |= 0x20; // command error
    else if (e.code <= -200 && e.code > -300)
        m_esr |= 0x10; // execution error
    else if (e.code <= -300 && e.code > -400)
        m_esr |= 0x08; // device-dependent error
    else if (e.code <= -400 && e.code > -500)
        m_esr |= 0x04; // query error
    m_lineErrors.push_back(e);
}

void Session::report(const Error& e)
{
    record(e);
    // The error belongs to no message, so it must not appear among those of the next one.
    m_lineErrors.clear();
}

QCoro::Task<Session::Reply> Session::dispatch(const Unit& unit)
{
    for (const Entry& e : m_table) {
        if (e.common != unit.common)
            continue;
        Call call{unit, {}};
        if (e.common) {
            if (unit.nodes.front().mnemonic != e.nodes.front().mnemonic)
                continue;
        } else if (!matchNodes(unit.nodes, 0, e.nodes, 0, call.suffixes)) {
            continue;
        }
        // The header has matched by now, so a failed check from here on is the final answer and no
        // later entry is tried. A suffix of 3 ends here.
        for (int suffix : call.suffixes)
            if (suffix < 1 || suffix > 2)
                co_return fail(kUndefinedHeader, QStringLiteral("there are two channels and two references"));
        const bool hasQuery = e.query || e.queryAsync;
        const bool hasSet = e.set || e.setAsync;
        if (unit.query ? !hasQuery : !hasSet)
            co_return fail(kUndefinedHeader, unit.query ? QStringLiteral("no query form") : QStringLiteral("query only"));
        if (!unit.parameters.empty() && !(unit.query ? e.queryParameters : e.setParameters))
            co_return fail(kParameterNotAllowed);
        // Queries, and entries not marked as changing something, still run while the scope is
        // held.
        if (!unit.query && e.changes) {
            const QString held = m_scope.heldBy();
            if (!held.isEmpty())
                co_return fail(kExecutionError, held);
        }
        if (unit.query) {
            // The call object lives in this coroutine's frame, so the handler's reference to it
            // stays valid across its waits.
            if (e.queryAsync)
                co_return co_await e.queryAsync(call);
            co_return e.query(call);
        }
        if (e.setAsync)
            co_return co_await e.setAsync(call);
        co_return e.set(call);
    }
    co_return fail(kUndefinedHeader);
}

QCoro::Task<> Session::execute(QByteArray line)
{
    m_lineErrors.clear();
    const Message message = parseMessage(line);
    QByteArray response;
    bool answered = false;
    for (const Unit& unit : message.units) {
        Reply reply = co_await dispatch(unit);
        // The client may have gone during the wait; nothing more is recorded or sent then.
        if (m_abandoned)
            co_return;
        if (reply.error)
            record(*reply.error);
        if (reply.answer) {
            // A flag and not a test for an empty response, since an answer may itself be empty.
            // The answers "1" and "0" leave as "1;0".
            if (answered)
                response += ';';
            response += *reply.answer;
            answered = true;
        }
    }
    if (message.error)
        record(*message.error);
    if (answered)
        emit answerReady(response + '\n');
    emit executed(line, m_lineErrors);
    m_lineErrors.clear();
}

} // namespace tavilon::scpi
