/*
 * Asks the user for a directory and connects it to a drive letter. WNetConnectionDialog does its
 * work on the UI thread: it first takes an answer from the UI seam and opens the dialog only when
 * the seam has none. Inside the dialog, the list and the browse button both just write into the
 * line edit, so that text is the single value read back. Paths are native bytes outside the
 * widgets and QString inside them.
 */
#include "framework/connection_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "framework/modal_focus.h"
#include "framework/seam.h"
#include "framework/ui_thread.h"
#include "framework/wnd.h"
#include "platform/drives.h"

namespace {

constexpr DWORD kCancelled = 1223;     // ERROR_CANCELLED
constexpr DWORD kNotConnected = 67;    // ERROR_BAD_NET_NAME

// Native paths are bytes; Qt shows them in the locale's encoding.
QString NativeToQString(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The inverse of NativeToQString, so the path handed to ConnectDrive is in native bytes again.
std::string QStringToNative(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The user's choice, or nullopt on cancel.
std::optional<std::string> AskForDirectory(QWidget* parent)
{
    framework::PassesKeysOnClose<QDialog> dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8("ネットワーク ドライブの接続"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* listLabel = new QLabel(QString::fromUtf8("ドライブ名のないネットワーク ファイルシステム:"), &dialog);
    auto* list = new QListWidget(&dialog);
    list->setAccessibleName(listLabel->text());
    for (const platform::NetworkMount& mount : platform::UnletteredNetworkMounts()) {
        auto* item = new QListWidgetItem(
            NativeToQString(mount.nativeRoot) + "  (" + NativeToQString(mount.source) + ", " +
            QString::fromStdString(mount.fsType) + ")");
        // The visible text also carries the source and type, so the bare path is kept apart for
        // the selection handler.
        item->setData(Qt::UserRole, NativeToQString(mount.nativeRoot));
        list->addItem(item);
    }
    auto* folderLabel = new QLabel(QString::fromUtf8("フォルダ:"), &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setAccessibleName(folderLabel->text());
    auto* browse = new QPushButton(QString::fromUtf8("参照..."), &dialog);
    browse->setAccessibleName(browse->text());
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(listLabel);
    layout->addWidget(list);
    layout->addWidget(folderLabel);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // Connected after the list is filled. The item is null when the list has no current row, and a
    // typed path then stays.
    QObject::connect(list, &QListWidget::currentItemChanged, &dialog, [edit](QListWidgetItem* item) {
        if (item)
            edit->setText(item->data(Qt::UserRole).toString());
    });
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, edit] {
        framework::PassesKeysOnClose<QFileDialog> picker(&dialog, QString(), edit->text());
        picker.setFileMode(QFileDialog::Directory);
        picker.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
        if (picker.exec() == QDialog::Accepted && !picker.selectedFiles().isEmpty())
            edit->setText(picker.selectedFiles().first());
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK with an empty line counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || edit->text().isEmpty())
        return std::nullopt;
    return QStringToNative(edit->text());
}

} // namespace

DWORD WNetConnectionDialog(CWnd* owner, DWORD resourceType)
{
    (void)resourceType;
    // Stays the answer on every early return from the lambda below.
    DWORD result = kCancelled;
    framework::EnsureApplication();
    framework::CallOnUiThread([&] {
        // Only nullopt brings up the dialog; an empty string from the seam skips it and ends as
        // kCancelled.
        std::optional<std::string> dir = GetUiSeam().AnswerConnectionDialog();
        if (!dir) {
            QWidget* parent = owner ? owner->Widget() : nullptr;
            dir = AskForDirectory(parent ? parent->window() : nullptr);
        }
        if (!dir || dir->empty())
            return;
        // ConnectDrive signals failure with 0, which becomes kNotConnected here.
        result = platform::ConnectDrive(*dir) != 0 ? NO_ERROR : kNotConnected;
    });
    return result;
}
