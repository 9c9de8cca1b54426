#pragma once
// The notice of a late call to the server, shown through the prompter seam: the program hands
// one to its connection (db::Database::waitNotice) when it builds the data module.
#include "data/ServerCall.h"

class QWidget;

namespace ui {

class ServerWaitNotice : public db::calls::WaitNotice {
public:
    explicit ServerWaitNotice(QWidget* parent) : m_parent(parent) {}
    void wait(const QString& server, int limitSeconds, const std::function<bool()>& finished,
              const std::function<void()>& stopWaiting) override;
    // The notice's text for a server ("host, porta N") and the limit.
    static QString text(const QString& server, int limitSeconds);

private:
    QWidget* m_parent;
};

} // namespace ui
