#include "ui/dlg_message_box.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/ct_button.h"
#include "ui/skin_font.h"

namespace enqx::ui {
namespace {

constexpr QSize kBoxSize{704, 413};
constexpr QRect kOkButton{255, 335, 173, 75};
constexpr QRect kTextArea{50, 75, 576, 135};

}  // namespace

CDlgMessageBox::CDlgMessageBox(SkinImages& skin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), skin_(skin) {
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    const QImage& picture = skin_.Get(kPopPicture);
    setFixedSize(picture.isNull() ? kBoxSize : picture.size());
    ok_ = new CTButton(skin_, this);
    ok_->setObjectName("ok");
    ok_->setGeometry(kOkButton);
    ok_->SetImages(6055, 6058, 6056);
    connect(ok_, &CTButton::clicked, this, &QDialog::accept);
}

void CDlgMessageBox::SetPlacement(const QRect& owner) {
    move(PlacementFor(owner, size()));
}

QPoint CDlgMessageBox::PlacementFor(const QRect& owner, const QSize& box) {
    // QRect's right and bottom are inclusive; the owner's extent is its width and height.
    const int left = owner.left() + (owner.width() - box.width()) / 2 + 100;
    const int top = owner.top() + (owner.height() - box.height()) / 2 - 60;
    return {left, top};
}

void CDlgMessageBox::SetText(const QString& text) {
    text_ = text;
    update();
}

void CDlgMessageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& picture = skin_.Get(kPopPicture);
    if (picture.isNull())
        painter.fillRect(rect(), QColor(107, 80, 80));
    else
        painter.drawImage(0, 0, picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(PlainTextFont(18, true));
    painter.setPen(Qt::white);
    painter.drawText(kTextArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

void CDlgMessageBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace enqx::ui
