#pragma once

namespace orvel {

// Removes the files the signed-in account brought into the client's cache folder: the views'
// pictures (PictureCache), the file cache, the documents, recordings and previews fetched for
// the chats, the assistant and shared media, mail attachments, downloads waiting for a save
// dialog and every other temporary file. Downloads and pictures still arriving keep nothing.
// The folders stay (empty). Throws naming what could not be removed.
void removeAccountFiles();

} // namespace orvel
