#pragma once

#include "measure/MeasurementStatistics.h"
#include "remote/ScopeFacade.h"
#include "remote/ScpiParser.h"

#include <QByteArray>
#include <QObject>
#include <QCoroTask>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tavilon::scpi {

class CommandTable;

// The error/event queue: 16 entries; when it is full the last one becomes
// -350 "Queue overflow" and later errors are lost until it is read.
class ErrorQueue {
public:
    static constexpr std::size_t kCapacity = 16;
    void push(const Error& e);
    // The oldest entry, removed; 0 "No error" when empty.
    Error pop();
    void clear() { m_entries.clear(); }
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }

private:
    std::deque<Error> m_entries;
};

// One client's conversation with the scope: its program messages, executed
// unit by unit in order through the command table, its answers, its error
// queue and status registers. It knows no socket: a message comes in as a
// line, the answer goes out as `answerReady`.
class Session final : public QObject {
    Q_OBJECT
public:
    // The program's version for *IDN?.
    Session(ScopeFacade& scope, QString programVersion);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs one program message (a line without its newline). Its answers,
    // if any of its units is a query, leave as one response message
    // (`answerReady`), joined by ';' and ended by a newline.
    QCoro::Task<> execute(QByteArray line);

    // The client has gone: a message still running ends without an answer.
    void abandon() { m_abandoned = true; }
    bool abandoned() const { return m_abandoned; }
    // The address :SYSTem:REMote? answers.
    void setClientAddress(const QString& address) { m_client = address; }

    // An error raised outside a message (the line was too long, ...).
    void report(const Error& e);
    ErrorQueue& errors() { return m_errors; }
    int eventStatus() const { return m_esr; }

    struct Entry;
    struct Call;
    struct Reply;

signals:
    // A response message, to go to the client.
    void answerReady(const QByteArray& message);
    // Every message with the errors it caused, for the log of the window.
    void executed(const QByteArray& line, const std::vector<Error>& errors);

private:
    // The command table, subsystem by subsystem (one file each).
    void addCommonCommands(CommandTable& table);
    void addAcquisitionCommands(CommandTable& table);
    void addChannelCommands(CommandTable& table);
    void addTimebaseCommands(CommandTable& table);
    void addTriggerCommands(CommandTable& table);
    void addDataCommands(CommandTable& table);
    void addMeasurementCommands(CommandTable& table);
    void addTraceCommands(CommandTable& table);
    void addGeneratorCommands(CommandTable& table);
    void addSystemCommands(CommandTable& table);

    QCoro::Task<Reply> dispatch(const Unit& unit);
    void record(const Error& e);
    Reply waveformData(const Call& c);
    Reply spectrumData(const Call& c);
    Reply measurement(const Call& c, WaveMeasure m, bool statistics);
    WaveformResult measureNow() const;
    void takeRecordIntoStatistics();
    std::vector<double> statisticsKey() const;
    QByteArray identity() const;

    ScopeFacade& m_scope;
    QString m_version;
    QString m_client;
    ErrorQueue m_errors;
    int m_esr = 0x80;  // power on
    int m_ese = 0;
    bool m_abandoned = false;
    int m_source = 1;  // :WAVeform:SOURce: 1, 2 channels, 3 math, 4 REF1, 5 REF2
    bool m_real = false;
    WaveformStatistics m_stats;
    std::vector<double> m_statsKey;
    std::vector<Error> m_lineErrors;
    std::vector<Entry> m_table;
};

} // namespace tavilon::scpi
