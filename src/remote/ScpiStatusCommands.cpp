/*
 * Registers the handlers for the identity, status and synchronisation commands and for the error
 * queue. They work on the state that Session::record() fills: m_errors and m_esr, which reading
 * drains, and the mask m_ese, which selects the events that reach the status byte. Handlers that
 * wait suspend execute(), so later units and lines wait with them.
 */
#include "remote/ScpiCommandTable.h"

namespace tavilon::scpi {

using namespace handlers;

// The common commands of IEEE 488.2: identity, reset, the status registers,
// the operation-complete wait and the self-test.
void Session::addCommonCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    table.add("*IDN", false, {}, [this](const Call&) { return value(identity()); });
    table.addAsync("*RST", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.restoreDefaults()); },
             {});
    table.add("*CLS", false,
        [this](const Call&) {
            // The queue and the event register are emptied, but the mask m_ese stays as it was.
            m_errors.clear();
            m_esr = 0;
            return ok();
        },
        {});
    table.add("*ESE", false,
        [this](const Call& c) {
            if (auto e = parameterCount(c, 1, 1))
                return Reply{e, std::nullopt};
            const Parameter& p = c.params().front();
            if (p.kind != Parameter::Kind::Number || !p.suffix.isEmpty())
                return fail(kDataTypeError);
            // Rounded before the range test: 255.4 is taken as 255, while 255.5 becomes 256 and is
            // refused.
            const long v = std::lround(p.value);
            if (v < 0 || v > 255)
                return fail(kDataOutOfRange, QStringLiteral("0 to 255"));
            m_ese = static_cast<int>(v);
            return ok();
        },
        [this](const Call&) { return value(QByteArray::number(m_ese)); }, kSetParameters);
    table.add("*ESR", false, {}, [this](const Call&) {
        const int v = m_esr;
        m_esr = 0;
        return value(QByteArray::number(v));
    });
    table.add("*STB", false, {}, [this](const Call&) {
        // Computed afresh on each query, clearing nothing. With an error queued and m_esr at 0x10
        // under a mask of 0x30, it is 0x04 + 0x20 + 0x40 = 100.
        int stb = 0;
        if (!m_errors.empty())
            stb |= 0x04;
        if (m_esr & m_ese)
            stb |= 0x20;
        if (stb)
            stb |= 0x40;
        return value(QByteArray::number(stb));
    });
    // The set form raises bit 0x01 after the wait; the query form answers 1 and leaves the
    // register alone. The captures live in the lambda object, not in the coroutine frame, so the
    // table entry holding it has to outlive the wait.
    table.addAsync("*OPC", false,
             [this](const Call&) -> QCoro::Task<Reply> {
                 co_await m_scope.singleDone();
                 m_esr |= 0x01;
                 co_return ok();
             },
             [this](const Call&) -> QCoro::Task<Reply> {
                 co_await m_scope.singleDone();
                 co_return value("1");
             });
    table.addAsync("*WAI", false,
             [this](const Call&) -> QCoro::Task<Reply> {
                 co_await m_scope.singleDone();
                 co_return ok();
             },
             {});
    // The self-test: 0 when the instrument is attached and answering.
    table.add("*TST", false, {}, [&s](const Call&) { return value(s.instrumentPresent() ? "0" : "1"); });
}

// The error queue and the system queries.
void Session::addSystemCommands(CommandTable& table)
{
    table.add("SYSTem:ERRor[:NEXT]", false, {}, [this](const Call&) {
        const Error e = m_errors.pop();
        QString text = e.text();
        // Quotes are doubled so that the text remains one quoted string.
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return value(QByteArray::number(e.code) + ",\"" + text.toUtf8() + '"');
    });
    table.add("SYSTem:VERSion", false, {}, [](const Call&) { return value("1999.0"); });
    table.add("SYSTem:REMote", false, {}, [this](const Call&) { return value(m_client.toUtf8()); });
}

} // namespace tavilon::scpi
