/*
 * Carries a stop signal out of the handler through a pipe that lives at file scope. onSignal
 * writes the signal number as one byte; the notifier's slot drains the pipe on the event loop and
 * emits stopRequested for the first byte alone.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace camloom {

namespace {

int pipeFds[2] = {-1, -1};
struct sigaction previousInt
{
};
struct sigaction previousTerm
{
};

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (::pipe(pipeFds) != 0)
        return;
    // Non-blocking ends let the slot's read loop stop once the pipe is empty, and keep the handler
    // from hanging on a full one.
    for (const int fd : pipeFds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeFds[0], &byte, 1) == 1) {
            if (!m_received) {
                m_received = byte;
                Q_EMIT stopRequested(byte);
            }
        }
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals()
{
    // No notifier means pipe() failed and no handler was installed. Otherwise the handlers go back
    // before the pipe closes, so a late signal never writes to a closed descriptor.
    if (!m_notifier)
        return;
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    delete m_notifier;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

} // namespace camloom
