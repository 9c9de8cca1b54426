/*
 * Builds the notice shown while a database server is late, with the server in place of %1 and the
 * limit in seconds in place of %2. It hands the notice to waitForServer and calls stopWaiting only
 * when that returns true.
 */
#include "toolkit/ServerWait.h"
#include "toolkit/Prompter.h"

namespace ui {

QString ServerWaitNotice::text(const QString& server, int limitSeconds)
{
    return QStringLiteral("Aguardando a resposta do servidor do banco de dados (%1)...\n\n"
                          "Se ele não responder, a operação será cancelada ao completar %2 segundos; "
                          "para cancelá-la agora, clique em Parar de esperar.")
        .arg(server)
        .arg(limitSeconds);
}

void ServerWaitNotice::wait(const QString& server, int limitSeconds, const std::function<bool()>& finished,
                            const std::function<void()>& stopWaiting)
{
    if (waitForServer(m_parent, text(server, limitSeconds), finished)) stopWaiting();
}

} // namespace ui
