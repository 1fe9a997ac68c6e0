## -*- texinfo -*-
## @deftypefn {} {} save_figure (@var{fig}, @var{pngfile})
## Print figure @var{fig} to @var{pngfile} (its folder created if missing),
## close it and say where the picture is.
## @end deftypefn

function save_figure (fig, pngfile)
  outdir = fileparts (pngfile);
  if (! isempty (outdir) && ! exist (outdir, "dir"))
    mkdir (outdir);
  endif
  print (fig, pngfile, "-dpng", "-r100");
  close (fig);
  printf ("picture: %s\n", pngfile);
endfunction
