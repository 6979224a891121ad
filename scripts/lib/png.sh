# Sourced by the scripts that write PNG pictures with ImageMagick. Without
# these options it stamps each file with the time it was written (a tIME
# chunk and date:create and date:modify texts); with them the same pixels
# always give the same bytes, so a picture taken anew shows as changed only
# when it has.
png_options="-define png:exclude-chunks=date,time"
