#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

// The names by which FileDialogAdapter reaches into Qt's own file dialog, the one written in QML
// that a desktop without a dialog of its own gets. Qt keeps that dialog private: its classes, the
// object names in its QML, its members reached by string and the values of its enums are those
// of Qt 6.4, and another Qt may change any of them with nothing failing at build time (the
// adapter would then quietly leave the dialog as Qt made it). TstFileDialogNames opens Qt's
// dialog and checks every name of kReached on the part it belongs to, so an upgrade fails in CI
// instead: a name the adapter starts to use is added here and to kReached.
namespace orvel::qtfiledialog {

// Classes, by their C++ names.
inline constexpr char kImplClass[] = "QQuickFileDialogImpl";
inline constexpr char kListClass[] = "QQuickListView";
inline constexpr char kRowClass[] = "QQuickFileDialogDelegate";
inline constexpr char kButtonClass[] = "QQuickAbstractButton";

// Object names in the dialog's QML.
inline constexpr char kListObject[] = "fileDialogListView";
inline constexpr char kNameFieldObject[] = "fileNameTextField";

// Properties.
inline constexpr char kParentWindow[] = "parentWindow";
inline constexpr char kFileMode[] = "fileMode";
inline constexpr char kSelectedFile[] = "selectedFile";
inline constexpr char kSelectedFiles[] = "selectedFiles";
inline constexpr char kAcceptLabel[] = "acceptLabel";
inline constexpr char kVisible[] = "visible";
inline constexpr char kContentItem[] = "contentItem";
inline constexpr char kHeader[] = "header";
inline constexpr char kFooter[] = "footer";
inline constexpr char kCurrentFolder[] = "currentFolder";
inline constexpr char kDelegate[] = "delegate";
inline constexpr char kCurrentIndex[] = "currentIndex";
inline constexpr char kCurrentItem[] = "currentItem";
inline constexpr char kCount[] = "count";
inline constexpr char kModel[] = "model";
inline constexpr char kText[] = "text";
inline constexpr char kFile[] = "file";
inline constexpr char kDialog[] = "dialog";

// Signals and methods, by signature.
inline constexpr char kCurrentFolderChanged[] = "currentFolderChanged(QUrl)";
inline constexpr char kSelectedFileChanged[] = "selectedFileChanged(QUrl)";
inline constexpr char kCurrentItemChanged[] = "currentItemChanged()";
inline constexpr char kCountChanged[] = "countChanged()";
inline constexpr char kItemAtIndex[] = "itemAtIndex(int)";
inline constexpr char kIndexAt[] = "indexAt(qreal,qreal)";
inline constexpr char kPositionViewAtIndex[] = "positionViewAtIndex(int,int)";
inline constexpr char kIndexOf[] = "indexOf(QUrl)";
inline constexpr char kGet[] = "get(int,QString)";
inline constexpr char kTextEdited[] = "textEdited()";
inline constexpr char kAccepted[] = "accepted()";
inline constexpr char kSelect[] = "select(int,int)";
inline constexpr char kClicked[] = "clicked()";

// Roles of the list's model, read through kGet.
inline constexpr char kFileUrlRole[] = "fileUrl";
inline constexpr char kFileIsDirRole[] = "fileIsDir";

// Enum values: FileDialog.OpenFiles and FileDialog.SaveFile; ListView.Contain.
inline constexpr int kOpenFiles = 1;
inline constexpr int kSaveFile = 2;
inline constexpr int kContain = 4;

// The parts of the dialog a name belongs to: the FileDialog the client declares; Qt's dialog
// itself; its list of files, the list's model, a row; the name field (saving only); the accept
// button.
enum class Part { Dialog, Impl, List, Files, Row, NameField, Button };
enum class Kind { Class, ObjectName, Property, Member, Role, EnumKey };

struct Name
{
    Part part;
    Kind kind;
    // A class, object, property or role name, a signal's or method's signature, or for an enum
    // key "Enum::Key".
    const char *name;
    int value = 0;
};

inline constexpr Name kReached[] = {
    {Part::Dialog, Kind::Property, kParentWindow},
    {Part::Dialog, Kind::Property, kFileMode},
    {Part::Dialog, Kind::Property, kSelectedFile},
    {Part::Dialog, Kind::Property, kSelectedFiles},
    {Part::Dialog, Kind::Property, kAcceptLabel},
    {Part::Dialog, Kind::EnumKey, "FileMode::OpenFiles", kOpenFiles},
    {Part::Dialog, Kind::EnumKey, "FileMode::SaveFile", kSaveFile},
    {Part::Impl, Kind::Class, kImplClass},
    {Part::Impl, Kind::Property, kVisible},
    {Part::Impl, Kind::Property, kContentItem},
    {Part::Impl, Kind::Property, kHeader},
    {Part::Impl, Kind::Property, kFooter},
    {Part::Impl, Kind::Property, kCurrentFolder},
    {Part::Impl, Kind::Property, kSelectedFile},
    {Part::Impl, Kind::Member, kCurrentFolderChanged},
    {Part::Impl, Kind::Member, kSelectedFileChanged},
    {Part::List, Kind::Class, kListClass},
    {Part::List, Kind::ObjectName, kListObject},
    {Part::List, Kind::Property, kDelegate},
    {Part::List, Kind::Property, kContentItem},
    {Part::List, Kind::Property, kCurrentIndex},
    {Part::List, Kind::Property, kCurrentItem},
    {Part::List, Kind::Property, kCount},
    {Part::List, Kind::Property, kModel},
    {Part::List, Kind::Member, kCurrentItemChanged},
    {Part::List, Kind::Member, kCountChanged},
    {Part::List, Kind::Member, kItemAtIndex},
    {Part::List, Kind::Member, kIndexAt},
    {Part::List, Kind::Member, kPositionViewAtIndex},
    {Part::List, Kind::EnumKey, "PositionMode::Contain", kContain},
    {Part::Files, Kind::Member, kIndexOf},
    {Part::Files, Kind::Member, kGet},
    {Part::Files, Kind::Role, kFileUrlRole},
    {Part::Files, Kind::Role, kFileIsDirRole},
    {Part::Row, Kind::Class, kRowClass},
    {Part::Row, Kind::Property, kFile},
    {Part::Row, Kind::Property, kDialog},
    {Part::NameField, Kind::ObjectName, kNameFieldObject},
    {Part::NameField, Kind::Property, kText},
    {Part::NameField, Kind::Member, kTextEdited},
    {Part::NameField, Kind::Member, kAccepted},
    {Part::NameField, Kind::Member, kSelect},
    {Part::Button, Kind::Class, kButtonClass},
    {Part::Button, Kind::Property, kText},
    {Part::Button, Kind::Member, kClicked},
};

// The signal or method of `object` with this signature; an invalid one when it has none.
inline QMetaMethod member(const QObject *object, const char *signature)
{
    if (!object)
        return {};
    const QMetaObject *meta = object->metaObject();
    return meta->method(meta->indexOfMethod(QMetaObject::normalizedSignature(signature)));
}

} // namespace orvel::qtfiledialog
