# The world effects' demo data, written by zrdata: their pictures from the texts of shapes in
# data/Textures/src/effects (halos, smoke, sparks, fire, skid marks, trails, rain and its splash,
# the sun's flare), the explosions' frames (folders Textures\FX\<kind>, eight frames each that grow
# and fade), and the explosions' sounds. Included by tools/CMakeLists.txt.
set(zr_effects_src ${PROJECT_SOURCE_DIR}/data/Textures/src/effects)
foreach(name Halo01 Halo02 halo_copred halo_copblue StreetHalo Smoke Spark Fire Skid Trail Rain RainSplat
        vlare0 vlare1 vlare2 vlare3 vlare4)
    zr_rundata_file(Textures/${name}.ZRT
        COMMAND zrdata draw ${zr_effects_src}/${name}.txt ${ZR_RUNDATA_DIR}/Textures/${name}.ZRT
        DEPENDS zrdata ${zr_effects_src}/${name}.txt)
endforeach()
# Each explosion folder: its source text and how much its shapes grow over the eight frames.
foreach(entry "Explosion1:Explosion:2.2" "Explosion2:ExplosionSmoke:2.6" "Explosion3:Explosion:1.8"
              "Building Explosion1:BuildingExplosion:1.6" "Explosion Not Destroyed:ExplosionSmoke:1.5")
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 source)
    list(GET parts 2 grow)
    set(frames)
    foreach(k 01 02 03 04 05 06 07)
        list(APPEND frames "${ZR_RUNDATA_DIR}/Textures/FX/${folder}/${k}.ZRT")
    endforeach()
    zr_rundata_file("Textures/FX/${folder}/00.ZRT"
        COMMAND zrdata draw ${zr_effects_src}/${source}.txt "${ZR_RUNDATA_DIR}/Textures/FX/${folder}" --frames 8
            --grow ${grow}
        BYPRODUCTS ${frames}
        DEPENDS zrdata ${zr_effects_src}/${source}.txt)
endforeach()
# The explosions' sounds: low rumbles that fade, one per kind.
foreach(sound "Explosion1.WAV 55 1.2" "Rocket_Explosion1.WAV 70 1.0" "Mine_Explosion1.WAV 45 1.4"
              "Missile_Explosion1.WAV 80 0.9" "Building_Explosion1.WAV 40 1.8")
    separate_arguments(args UNIX_COMMAND ${sound})
    list(POP_FRONT args name)
    zr_rundata_file(Audio/${name}
        COMMAND zrdata tone ${ZR_RUNDATA_DIR}/Audio/${name} ${args} --wave saw --volume 0.7 --fade 400
        DEPENDS zrdata)
endforeach()
