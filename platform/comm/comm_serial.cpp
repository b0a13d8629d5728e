// Communication library.
