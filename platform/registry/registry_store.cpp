// Settings store over two INI files.
