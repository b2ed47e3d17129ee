#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

namespace tavilon::test {

// Operates Qt's own (non-native) dialogs as a user does, for as long as it
// lives. Each dialog is handled once it is up (its show is seen, the
// handling is posted, so that it runs in the dialog's own event loop):
//
// - a file dialog gets `typed` in its name box and its accept button
//   pressed; a name the dialog will not take (the button stays disabled, or
//   the dialog stays open after the press) is recorded in `refused` and the
//   dialog cancelled;
// - a message box is recorded in `messages` and answered Yes (OK when it
//   has no Yes);
// - any other dialog is recorded in `others` and closed.
//
// So a test never hangs on a dialog, whatever comes up.
class QtDialogDriver final : public QObject {
public:
    QString typed;
    int fileDialogs = 0;
    QStringList messages;
    QStringList refused;
    QStringList others;

    QtDialogDriver()
        : m_nativeBefore(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        qApp->installEventFilter(this);
    }
    ~QtDialogDriver() override
    {
        qApp->removeEventFilter(this);
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, m_nativeBefore);
    }
    QtDialogDriver(const QtDialogDriver&) = delete;
    QtDialogDriver& operator=(const QtDialogDriver&) = delete;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(object);
            if (dialog && dialog->isWindow())
                QMetaObject::invokeMethod(
                    this,
                    [this, d = QPointer<QDialog>(dialog)] {
                        if (d && d->isVisible())
                            handle(*d);
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

private:
    void handle(QDialog& dialog)
    {
        if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
            ++fileDialogs;
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* accept = buttons ? buttons->button(files->acceptMode() == QFileDialog::AcceptSave
                                                                ? QDialogButtonBox::Save
                                                                : QDialogButtonBox::Open)
                                          : nullptr;
            if (!name || !accept) {
                others << QStringLiteral("a file dialog without its name box or accept button");
                files->reject();
                return;
            }
            name->setText(typed);
            if (accept->isEnabled())
                accept->click();
            // Still up: the name was not taken (a message of the dialog's
            // own was answered, or the button would not press).
            if (files->isVisible()) {
                refused << typed;
                files->reject();
            }
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            messages << box->text();
            QAbstractButton* answer = box->button(QMessageBox::Yes);
            if (!answer)
                answer = box->button(QMessageBox::Ok);
            if (answer)
                answer->click();
            else
                box->reject();
            return;
        }
        others << QLatin1String(dialog.metaObject()->className());
        dialog.reject();
    }

    bool m_nativeBefore;
};

} // namespace tavilon::test
