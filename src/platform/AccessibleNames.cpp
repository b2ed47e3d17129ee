#include "platform/AccessibleNames.h"

#include "platform/UpDown.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

namespace tavilon {

namespace {

constexpr const char* kReadoutProperty = "tavilonReadout";
constexpr const char* kCaptionProperty = "tavilonReadoutCaption";

// A read-out as screen readers see it: its caption and the text it shows as
// the name (screen readers say a label's name, not its value), the text as
// the value. The name is made at each query, so it follows the text; the
// label announces each new text (it has no accessible name of its own).
class ReadoutAccessible final : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* label = static_cast<const QLabel*>(widget());
        switch (t) {
        case QAccessible::Name: {
            const QString caption = readoutCaption(label);
            const QString value = label->text();
            if (caption.isEmpty())
                return value;
            return value.isEmpty() ? caption : caption + QStringLiteral(": ") + value;
        }
        case QAccessible::Value:
            return label->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

QAccessibleInterface* readoutFactory(const QString&, QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    if (label && label->property(kReadoutProperty).toBool())
        return new ReadoutAccessible(label);
    return nullptr;
}

bool isQtPart(const QWidget& w)
{
    return w.objectName().startsWith(QLatin1String("qt_"));
}

// Controls named by the rules: what a user operates or reads a value from.
bool isControl(const QWidget& w)
{
    return qobject_cast<const QAbstractButton*>(&w) || qobject_cast<const QComboBox*>(&w)
           || qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QAbstractSlider*>(&w)
           || qobject_cast<const QAbstractSpinBox*>(&w) || qobject_cast<const QProgressBar*>(&w)
           || qobject_cast<const UpDown*>(&w) || isReadout(&w);
}

// A control that Qt or this program makes as part of another one (the text
// box of a spin box, the list of a drop-down, the arrows of an up-down).
bool isPartOfControl(const QWidget& w, const QWidget& window)
{
    for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget())
        if (isControl(*p))
            return true;
    return false;
}

} // namespace

QString captionText(const QString& labelText)
{
    QString text = labelText;
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

namespace {

// A label that can name a control: shown (or not hidden on purpose), with
// text, and not a read-out.
const QLabel* captionLabel(const QWidget* w)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!label || label->isHidden() || isReadout(label) || captionText(label->text()).isEmpty())
        return nullptr;
    return label;
}

// The last caption label among a layout item's widgets (an item may be a
// nested layout: a caption and its twin that share one place).
const QLabel* captionIn(QLayoutItem* item)
{
    if (!item)
        return nullptr;
    if (item->widget())
        return captionLabel(item->widget());
    if (QLayout* inner = item->layout()) {
        for (int i = inner->count() - 1; i >= 0; --i)
            if (const QLabel* label = captionIn(inner->itemAt(i)))
                return label;
    }
    return nullptr;
}

// The layout that holds `target` (a widget or a nested layout) as one of
// its own items, searched from `root` down.
QLayout* holderOf(QLayout* root, const QObject* target, int* index)
{
    for (int i = 0; i < root->count(); ++i) {
        QLayoutItem* item = root->itemAt(i);
        if (item->widget() == target || item->layout() == target) {
            *index = i;
            return root;
        }
        if (QLayout* inner = item->layout())
            if (QLayout* found = holderOf(inner, target, index))
                return found;
    }
    return nullptr;
}

// A control's caption, and the label it comes from when it comes from one.
struct Caption {
    QString text;
    QLabel* label = nullptr;
};

Caption fromLabel(const QLabel* label)
{
    if (!label)
        return {};
    return {captionText(label->text()), const_cast<QLabel*>(label)};
}

Caption gridCaption(QGridLayout& grid, int index)
{
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid.getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    Caption rowCaption;
    int captionColumn = -1;
    for (int c = column - 1; c >= 0 && captionColumn < 0; --c) {
        if (const QLabel* label = captionIn(grid.itemAtPosition(row, c))) {
            rowCaption = fromLabel(label);
            captionColumn = c;
        }
    }
    Caption columnCaption;
    if (row > 0) {
        QLayoutItem* head = grid.itemAtPosition(0, column);
        if (const QLabel* label = head ? captionLabel(head->widget()) : nullptr) {
            int r = 0, c = 0, rs = 0, cs = 0;
            grid.getItemPosition(grid.indexOf(head->widget()), &r, &c, &rs, &cs);
            const bool titleOverRowCaption = captionColumn >= c && captionColumn < c + cs;
            if (!titleOverRowCaption)
                columnCaption = fromLabel(label);
        }
    }
    if (rowCaption.text.isEmpty())
        return columnCaption;
    if (columnCaption.text.isEmpty())
        return rowCaption;
    return {rowCaption.text + QLatin1Char(' ') + columnCaption.text, nullptr};
}

Caption boxCaption(QBoxLayout& box, int index)
{
    for (int i = index - 1; i >= 0; --i)
        if (const QLabel* label = captionIn(box.itemAt(i)))
            return fromLabel(label);
    return {};
}

Caption layoutCaption(QLayout& holder, int index, const QObject* target)
{
    if (auto* form = qobject_cast<QFormLayout*>(&holder)) {
        QWidget* label = nullptr;
        if (auto* w = qobject_cast<const QWidget*>(target))
            label = form->labelForField(const_cast<QWidget*>(w));
        else if (auto* l = qobject_cast<const QLayout*>(target))
            label = form->labelForField(const_cast<QLayout*>(l));
        return fromLabel(captionLabel(label));
    }
    if (auto* grid = qobject_cast<QGridLayout*>(&holder))
        return gridCaption(*grid, index);
    if (auto* box = qobject_cast<QBoxLayout*>(&holder))
        return boxCaption(*box, index);
    return {};
}

Caption captionFor(const QWidget& control, const QWidget& window)
{
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy() == &control)
            return fromLabel(label);
    QWidget* parent = control.parentWidget();
    QLayout* top = parent ? parent->layout() : nullptr;
    if (!top)
        return {};
    const QObject* target = &control;
    int index = -1;
    for (QLayout* holder = holderOf(top, target, &index); holder;) {
        if (Caption caption = layoutCaption(*holder, index, target); !caption.text.isEmpty())
            return caption;
        // Outwards: the nested layout is itself an item of its parent layout.
        if (holder == top)
            break;
        target = holder;
        holder = holderOf(top, target, &index);
    }
    return {};
}

bool hasCaptionOfItsOwn(const QWidget& w)
{
    const auto* button = qobject_cast<const QAbstractButton*>(&w);
    return button && !captionText(button->text()).isEmpty();
}

} // namespace

void markReadout(QLabel* label)
{
    static const bool installed = [] {
        QAccessible::installFactory(readoutFactory);
        return true;
    }();
    (void)installed;
    label->setProperty(kReadoutProperty, true);
    // An interface made before the mark (a label announces its first text
    // while screen readers listen) would stay a plain label's: drop it, so
    // the next query makes a read-out's.
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
        face && !dynamic_cast<ReadoutAccessible*>(face))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

bool isReadout(const QWidget* widget)
{
    return qobject_cast<const QLabel*>(widget) && widget->property(kReadoutProperty).toBool();
}

void setReadoutCaption(QLabel* label, const QString& caption)
{
    if (readoutCaption(label) == caption)
        return;
    label->setProperty(kCaptionProperty, caption);
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString readoutCaption(const QWidget* widget)
{
    return widget ? widget->property(kCaptionProperty).toString() : QString();
}

void fillAccessibleNames(QWidget& window)
{
    const QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->window() != &window || !isControl(*w) || isQtPart(*w) || isPartOfControl(*w, window)
            || !w->accessibleName().isEmpty() || !readoutCaption(w).isEmpty() || hasCaptionOfItsOwn(*w))
            continue;
        const Caption caption = captionFor(*w, window);
        if (caption.text.isEmpty())
            continue;
        if (isReadout(w))
            setReadoutCaption(static_cast<QLabel*>(w), caption.text);
        else
            w->setAccessibleName(caption.text);
        // The label also becomes its buddy: assistive tools on Linux take the
        // label of a drop-down list from that link (Qt gives them the list's
        // current entry as its name).
        if (caption.label && !caption.label->buddy())
            caption.label->setBuddy(w);
    }
    // The arrows of an up-down control, after the control.
    for (UpDown* upDown : window.findChildren<UpDown*>()) {
        if (upDown->accessibleName().isEmpty())
            continue;
        for (QToolButton* arrow : upDown->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            if (!arrow->accessibleName().isEmpty())
                continue;
            const bool up = arrow->arrowType() == Qt::UpArrow;
            arrow->setAccessibleName(upDown->accessibleName() + (up ? QStringLiteral(" up") : QStringLiteral(" down")));
        }
    }
}

} // namespace tavilon
