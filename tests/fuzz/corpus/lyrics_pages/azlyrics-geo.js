var geo_country_code = "US";
var ep = document.createElement("input");
ep.setAttribute("type", "hidden");
ep.setAttribute("name", "x");
ep.setAttribute("value", "5b8e0f3a1c7d92e4a6b0c8f2d4e6a19c3b5d7f90e2a4c6b8d0f1e3a5c7b9d2f4");
var els = document.querySelectorAll("form.search");
for (var i = 0; i < els.length; i++) { els[i].appendChild(ep.cloneNode()); }
