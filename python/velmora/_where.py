# The folder of the game's images for an installed package: <prefix>/share/velmora beside the
# <prefix>/lib/python3/dist-packages that holds the package. A build tree writes its own copy.
import pathlib

IMAGES = str(pathlib.Path(__file__).resolve().parents[4] / "share" / "velmora")
