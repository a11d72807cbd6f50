// LoadTiffAsBitmap is implemented with the TIFF reader work.
