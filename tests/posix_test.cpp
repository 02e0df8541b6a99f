// What only a POSIX system shows: byte names, locales, links, deep trees.
